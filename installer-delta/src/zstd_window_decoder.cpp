#include "zstd_window_decoder.hpp"

#include <zstd_errors.h>

#include "installer-bundle/payload_stream.hpp"

namespace velmor::delta {

ZstdWindowDecoder::ZstdWindowDecoder(base::InputFile& file, std::uint64_t offset, std::uint64_t length,
                                     int window_log_max, std::span<const std::uint8_t> prefix, std::string what)
    : file_(file),
      next_(offset),
      left_(length),
      what_(std::move(what)),
      decoder_(ZSTD_createDCtx()),
      buffer_(ZSTD_DStreamInSize()),
      input_{buffer_.data(), 0, 0},
      prefix_(prefix),
      window_log_max_(window_log_max) {}

ZstdWindowDecoder::~ZstdWindowDecoder() { ZSTD_freeDCtx(decoder_); }

base::Status ZstdWindowDecoder::refill() {
  const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
  if (auto s = file_.seek(next_); !s) return base::fail(what_ + ": " + s.error());
  auto got = file_.read_full({buffer_.data(), size});
  if (!got) return base::fail(what_ + ": " + got.error());
  if (*got != size) return base::fail(what_ + ": the delta file ends early");
  next_ += size;
  left_ -= size;
  input_ = {buffer_.data(), size, 0};
  return {};
}

base::Result<std::size_t> ZstdWindowDecoder::read(std::span<std::uint8_t> out) {
  if (decoder_ == nullptr) return base::fail(what_ + ": out of memory");
  if (!started_) {
    started_ = true;
    if (ZSTD_isError(ZSTD_DCtx_setParameter(decoder_, ZSTD_d_windowLogMax, window_log_max_)))
      return base::fail(what_ + ": the decoder refused its window limit");
  }
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  while (output.pos == 0 && !out.empty()) {
    if (input_.pos == input_.size) {
      if (left_ == 0) {
        if (in_frame_) return base::fail(what_ + ": incomplete frame");
        return std::size_t{0};
      }
      if (auto s = refill(); !s) return base::fail(s.error());
    }
    if (!in_frame_ && !prefix_.empty()) {
      // A prefix serves one frame only; it is set again for the next.
      if (ZSTD_isError(ZSTD_DCtx_refPrefix(decoder_, prefix_.data(), prefix_.size())))
        return base::fail(what_ + ": the decoder refused the base file as its prefix");
    }
    const std::size_t code = ZSTD_decompressStream(decoder_, &output, &input_);
    if (ZSTD_isError(code)) {
      if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge)
        return base::fail(what_ + ": " + bundle::window_too_large_text());
      return base::fail(what_ + ": " + ZSTD_getErrorName(code));
    }
    in_frame_ = code != 0;
  }
  return output.pos;
}

base::Status ZstdWindowDecoder::read_exact(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    auto got = read(out);
    if (!got) return base::fail(got.error());
    if (*got == 0) return base::fail(what_ + ": the stream ends early");
    out = out.subspan(*got);
  }
  return {};
}

}  // namespace velmor::delta
