#pragma once
// One zstd stream stored in a window of the delta file, decoded piece by
// piece with the installer's window limit, optionally against a reference
// prefix. Several may read one file: each seeks before it reads.

#include <zstd.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::delta {

class ZstdWindowDecoder {
 public:
  // `what` names the stream in error texts; `window_log_max` is at most the
  // payload decoder's limit. An empty `prefix` is none.
  ZstdWindowDecoder(base::InputFile& file, std::uint64_t offset, std::uint64_t length, int window_log_max,
                    std::span<const std::uint8_t> prefix, std::string what);
  ~ZstdWindowDecoder();
  ZstdWindowDecoder(const ZstdWindowDecoder&) = delete;
  ZstdWindowDecoder& operator=(const ZstdWindowDecoder&) = delete;

  // Up to out.size() bytes; 0 once the stream ended with a whole frame.
  base::Result<std::size_t> read(std::span<std::uint8_t> out);
  // Exactly out.size() bytes, or a failure saying the stream ended early.
  base::Status read_exact(std::span<std::uint8_t> out);

 private:
  base::Status refill();
  base::InputFile& file_;
  std::uint64_t next_;
  std::uint64_t left_;
  std::string what_;
  ZSTD_DCtx* decoder_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  ZSTD_inBuffer input_{nullptr, 0, 0};
  bool in_frame_ = false;
  bool started_ = false;
  std::span<const std::uint8_t> prefix_;
  int window_log_max_;
};

}  // namespace velmor::delta
