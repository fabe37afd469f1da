#pragma once
// The decoded payload: a window of a file (offset, length) read through an
// 8 KiB buffer into one zstd decoder (default parameters, no dictionary,
// concatenated frames allowed).

#include <cstdint>
#include <memory>
#include <span>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::bundle {

class PayloadStream {
 public:
  // Seeks `file` to `offset`; at most `length` bytes are read from there.
  static base::Result<PayloadStream> open(base::InputFile file, std::uint64_t offset, std::uint64_t length);

  PayloadStream(PayloadStream&&) noexcept;
  PayloadStream& operator=(PayloadStream&&) noexcept;
  ~PayloadStream();

  // Up to out.size() decoded bytes; 0 at the end of the stream. Input that
  // ends inside a frame fails with "incomplete frame".
  base::Result<std::size_t> read(std::span<std::uint8_t> out);

  // Exactly out.size() bytes; an early end fails with "failed to fill whole buffer".
  base::Status read_exact(std::span<std::uint8_t> out);

 private:
  struct Impl;
  explicit PayloadStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmor::bundle
