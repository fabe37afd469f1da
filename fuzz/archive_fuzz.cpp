// Decoded payload bytes (an installer payload archive, or anything the
// detection hands to the tar reader), compressed and wrapped in a bundle,
// through inspection and extraction.
#include <zstd.h>

#include <cstdlib>
#include <string>

#include "fuzz_file.hpp"
#include "installer-bundle/payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor;
  std::string compressed(ZSTD_compressBound(size), '\0');
  compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), data, size, 1));
  const auto bundle_bytes = fuzz::bare_bundle(compressed);
  const auto path =
      fuzz::write_input({reinterpret_cast<const std::uint8_t*>(bundle_bytes.data()), bundle_bytes.size()}, "archive");
  auto descriptor = bundle::inspect_bundle_payload(path);
  if (!descriptor || !*descriptor) return 0;
  auto opened = bundle::open_for_extraction(**descriptor);
  if (!opened) return 0;
  test_support::DiscardingTarget target;
  std::uint64_t last = 0;
  auto status = bundle::extract(*opened, target, [&](std::uint64_t n) {
    if (n < last) std::abort();  // progress never goes back
    last = n;
    return fuzz::limit_progress(n);
  });
  if (status && last != (*descriptor)->manifest.total_size) std::abort();
  return 0;
}
