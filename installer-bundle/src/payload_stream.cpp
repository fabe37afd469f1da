#include "installer-bundle/payload_stream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <vector>

namespace velmor::bundle {

std::string window_too_large_text() {
  return "installer payload needs a decoding window of more than " + std::to_string((1u << kMaxWindowLog) >> 20) +
         " MiB";
}

namespace {

base::Status decode_error(std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge) return base::fail(window_too_large_text());
  return base::fail(ZSTD_getErrorName(code));
}

}  // namespace

struct PayloadStream::Impl {
  base::InputFile file;
  std::uint64_t remaining = 0;  // compressed bytes not yet read from the file
  // The decoder's own preferred input size: one read of the file per block.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(ZSTD_DStreamInSize());
  ZSTD_inBuffer input{buffer.data(), 0, 0};
  ZSTD_DStream* decoder = ZSTD_createDStream();
  bool in_frame = false;  // a frame has started and not yet ended

  explicit Impl(base::InputFile f, std::uint64_t length) : file(std::move(f)), remaining(length) {}
  ~Impl() { ZSTD_freeDStream(decoder); }

  base::Status refill() {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
    auto n = file.read(std::span(buffer).first(want));
    if (!n) return base::fail(n.error());
    if (*n == 0 && want != 0) remaining = 0;  // the file is shorter than the payload
    remaining -= std::min<std::uint64_t>(remaining, *n);
    input = ZSTD_inBuffer{buffer.data(), *n, 0};
    return {};
  }
};

PayloadStream::PayloadStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PayloadStream::PayloadStream(PayloadStream&&) noexcept = default;
PayloadStream& PayloadStream::operator=(PayloadStream&&) noexcept = default;
PayloadStream::~PayloadStream() = default;

base::Result<PayloadStream> PayloadStream::open(base::InputFile file, std::uint64_t offset, std::uint64_t length) {
  if (auto s = file.seek(offset); !s) return base::fail(s.error());
  auto impl = std::make_unique<Impl>(std::move(file), length);
  if (impl->decoder == nullptr) return base::fail("cannot create the zstd decoder");
  ZSTD_initDStream(impl->decoder);
  // zstd's own default limit would follow the library's version; ours is fixed.
  const auto limited = ZSTD_DCtx_setParameter(impl->decoder, ZSTD_d_windowLogMax, kMaxWindowLog);
  if (ZSTD_isError(limited)) return base::fail(ZSTD_getErrorName(limited));
  return PayloadStream(std::move(impl));
}

base::Result<std::size_t> PayloadStream::read(std::span<std::uint8_t> out) {
  auto& s = *impl_;
  // Fills `out` whole unless the payload ends first: a large read then costs
  // one write of the target instead of one per decoded block.
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  while (output.pos < output.size) {
    if (s.input.pos == s.input.size) {
      if (s.remaining == 0) {
        if (!s.in_frame) break;
        // The decoder may still hold output of a frame whose input all arrived.
        const std::size_t before = output.pos;
        const std::size_t hint = ZSTD_decompressStream(s.decoder, &output, &s.input);
        if (ZSTD_isError(hint)) return base::fail(decode_error(hint).error());
        s.in_frame = hint != 0;
        if (output.pos > before) continue;
        // Nothing more will come; what was decoded is returned first.
        if (s.in_frame && output.pos == 0) return base::fail("incomplete frame");
        break;
      }
      if (auto r = s.refill(); !r) return base::fail(r.error());
      continue;
    }
    const std::size_t hint = ZSTD_decompressStream(s.decoder, &output, &s.input);
    if (ZSTD_isError(hint)) return base::fail(decode_error(hint).error());
    // 0 means a frame is complete and fully flushed.
    s.in_frame = hint != 0;
  }
  return output.pos;
}

base::Status PayloadStream::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) return base::fail(n.error());
    if (*n == 0) return base::fail("failed to fill whole buffer");
    done += *n;
  }
  return {};
}

}  // namespace velmor::bundle
