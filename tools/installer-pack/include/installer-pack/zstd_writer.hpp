#pragma once
// Compresses a byte stream with zstd into a sink, counting and hashing the
// compressed bytes as they leave (the bundle footer needs both).

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"

namespace velmor::pack {

using ByteSink = std::function<base::Status(std::span<const std::uint8_t>)>;

class ZstdWriter {
 public:
  // `threads` 0 compresses on the calling thread; more use zstd's workers.
  // The output depends on neither: the same input gives the same bytes.
  // `long_window_log` above 0 turns on long-distance matching with a window
  // of 2^long_window_log bytes, which the decoder must then hold.
  ZstdWriter(int level, int threads, int long_window_log, ByteSink sink);
  ~ZstdWriter();
  ZstdWriter(const ZstdWriter&) = delete;

  base::Status write(std::span<const std::uint8_t> bytes);
  base::Status write(std::string_view bytes);
  // Ends the frame; only skippable frames may follow.
  base::Status finish();
  // Appends a skippable frame of `content_size` zero bytes (8 + content_size
  // in all), which decoders pass over.
  base::Status append_skippable_frame(std::uint32_t content_size);

  std::uint64_t compressed_size() const { return compressed_size_; }
  base::Sha256Digest digest() { return hash_.finish(); }

 private:
  // Counts, hashes and passes on compressed bytes.
  base::Status emit(std::span<const std::uint8_t> bytes);
  struct Impl;
  std::unique_ptr<Impl> impl_;
  ByteSink sink_;
  base::Status settings_;  // a parameter zstd refused, reported by the first write
  base::Sha256 hash_;
  std::uint64_t compressed_size_ = 0;
};

}  // namespace velmor::pack
