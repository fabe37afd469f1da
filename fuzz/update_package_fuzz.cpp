// Decoded tar bytes, compressed into an update package file, through
// inspection and extraction.
#include <zstd.h>

#include <cstdlib>
#include <string>

#include "fuzz_file.hpp"
#include "installer-bundle/payload.hpp"

// Compresses the input first, so that its bytes arrive inside a valid zstd frame and can reach the
// tar reading, then inspects, opens and extracts the package. A refusal at any step ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor;
  // Sized for the worst case, so compression cannot run out of room; the resize then cuts it to
  // the real length.
  std::string compressed(ZSTD_compressBound(size), '\0');
  compressed.resize(ZSTD_compress(compressed.data(), compressed.size(), data, size, 1));
  const auto path =
      fuzz::write_input({reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size()}, "package");
  auto descriptor = bundle::inspect_update_package(path);
  if (!descriptor) return 0;
  auto opened = bundle::open_for_extraction(*descriptor);
  if (!opened) return 0;
  test_support::DiscardingTarget target;
  (void)bundle::extract(*opened, target, fuzz::limit_progress);
  return 0;
}
