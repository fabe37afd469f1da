#pragma once
// The decoded payload: a window of a file (offset, length) read through the
// decoder's preferred input size into one zstd decoder (no dictionary,
// concatenated frames allowed, the window limited to kMaxWindowLog).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::bundle {

// The largest decoding window a payload frame may ask for, as a power of two:
// the decoder's memory is about this window, so a frame asking for more is
// refused rather than allowed to take what it likes. installer-pack's --long
// accepts no more.
inline constexpr int kMaxWindowLog = 27;

// "installer payload needs a decoding window of more than 128 MiB"
std::string window_too_large_text();

class PayloadStream {
 public:
  // Seeks `file` to `offset`; at most `length` bytes are read from there.
  static base::Result<PayloadStream> open(base::InputFile file, std::uint64_t offset, std::uint64_t length);

  PayloadStream(PayloadStream&&) noexcept;
  PayloadStream& operator=(PayloadStream&&) noexcept;
  ~PayloadStream();

  // Up to out.size() decoded bytes; 0 at the end of the stream. Input that
  // ends inside a frame fails with "incomplete frame"; a frame whose window
  // exceeds kMaxWindowLog fails with window_too_large_text() at its header,
  // before any of its bytes are decoded.
  base::Result<std::size_t> read(std::span<std::uint8_t> out);

  // Exactly out.size() bytes; an early end fails with "failed to fill whole buffer".
  base::Status read_exact(std::span<std::uint8_t> out);

  // From here on the payload is decoded on a thread of its own, a few MiB
  // ahead of the reads, so that decoding overlaps what is done with the
  // bytes. Reads return the same bytes and failures, a failure only after
  // every byte decoded before it. Without a thread, nothing changes.
  void decode_ahead();

 private:
  struct Impl;
  explicit PayloadStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmor::bundle
