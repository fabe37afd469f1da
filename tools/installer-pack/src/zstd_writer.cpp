/*
 * Compresses a stream with zstd and passes the result to a sink. Callers write any number of
 * times, then call finish(), and may append skippable frames after it. All output goes through
 * emit(), so size and digest cover exactly what the sink was given.
 */
#include "installer-pack/zstd_writer.hpp"

#include <zstd.h>

#include <vector>

#include "installer-base/byte_order.hpp"

namespace velmor::pack {

struct ZstdWriter::Impl {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(ZSTD_CStreamOutSize());
  ~Impl() { ZSTD_freeCCtx(ctx); }
};

ZstdWriter::ZstdWriter(int level, int threads, int long_window_log, ByteSink sink)
    : impl_(std::make_unique<Impl>()), sink_(std::move(sink)) {
  const auto set = [&](ZSTD_cParameter parameter, int value) {
    const auto rc = ZSTD_CCtx_setParameter(impl_->ctx, parameter, value);
    // Only the first refusal is kept. A constructor cannot return it, so write() and finish() do.
    if (ZSTD_isError(rc) && settings_)
      settings_ = base::fail(std::string("zstd setting refused: ") + ZSTD_getErrorName(rc));
  };
  set(ZSTD_c_compressionLevel, level);
  set(ZSTD_c_checksumFlag, 1);
  // Worker count changes the speed only: zstd's multithreaded output is the
  // same for any number of workers, so always ask for at least one.
  set(ZSTD_c_nbWorkers, threads < 1 ? 1 : threads);
  // Zero leaves the window to the compression level.
  if (long_window_log > 0) {
    set(ZSTD_c_enableLongDistanceMatching, 1);
    set(ZSTD_c_windowLog, long_window_log);
  }
}

ZstdWriter::~ZstdWriter() = default;

base::Status ZstdWriter::write(std::string_view bytes) {
  return write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

base::Status ZstdWriter::write(std::span<const std::uint8_t> bytes) {
  if (!settings_) return settings_;
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  // One call may take just part of the input when the output buffer fills. Consumed input can stay
  // inside zstd, so a pass may yield no output.
  while (in.pos < in.size) {
    ZSTD_outBuffer out{impl_->out.data(), impl_->out.size(), 0};
    const auto rc = ZSTD_compressStream2(impl_->ctx, &out, &in, ZSTD_e_continue);
    if (ZSTD_isError(rc)) return base::fail(std::string("zstd compression failed: ") + ZSTD_getErrorName(rc));
    if (auto s = emit({impl_->out.data(), out.pos}); !s) return s;
  }
  return {};
}

base::Status ZstdWriter::finish() {
  if (!settings_) return settings_;
  while (true) {
    ZSTD_inBuffer in{nullptr, 0, 0};
    ZSTD_outBuffer out{impl_->out.data(), impl_->out.size(), 0};
    const auto left = ZSTD_compressStream2(impl_->ctx, &out, &in, ZSTD_e_end);
    if (ZSTD_isError(left)) return base::fail(std::string("zstd compression failed: ") + ZSTD_getErrorName(left));
    if (auto s = emit({impl_->out.data(), out.pos}); !s) return s;
    // The return value is what remains to be flushed; zero means the frame is complete.
    if (left == 0) return {};
  }
}

base::Status ZstdWriter::append_skippable_frame(std::uint32_t content_size) {
  // Eight header bytes plus zeroed content: a content_size of 5 gives 13 bytes, which decoders
  // skip.
  std::vector<std::uint8_t> frame(8 + content_size, 0);
  base::store_le32(frame.data(), ZSTD_MAGIC_SKIPPABLE_START);
  base::store_le32(frame.data() + 4, content_size);
  return emit(frame);
}

base::Status ZstdWriter::emit(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  hash_.update(bytes);
  compressed_size_ += bytes.size();
  return sink_(bytes);
}

}  // namespace velmor::pack
