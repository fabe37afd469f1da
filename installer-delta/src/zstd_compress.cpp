#include "zstd_compress.hpp"

#include <zstd.h>

#include <memory>

namespace velmor::delta {

int window_log_for(std::uint64_t size) {
  int log = 10;  // zstd's smallest window
  while (log < 62 && (std::uint64_t{1} << log) < size) ++log;
  return log;
}

base::Result<std::string> zstd_compress(std::span<const std::uint8_t> bytes, int level, int window_log,
                                        std::span<const std::uint8_t> prefix) {
  const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) return base::fail("zstd: out of memory");
  auto check = [](std::size_t code) { return ZSTD_isError(code) == 0; };
  bool ok = check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level)) &&
            check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1));
  if (ok && window_log != 0)
    ok = check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, window_log)) &&
         check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1));
  if (ok && !prefix.empty()) ok = check(ZSTD_CCtx_refPrefix(cctx.get(), prefix.data(), prefix.size()));
  if (!ok) return base::fail("zstd: the encoder refused its parameters");
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(n)) return base::fail(std::string("zstd: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

}  // namespace velmor::delta
