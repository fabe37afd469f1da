// Writes the delta between two payload directories, each with the manifest
// the packer wrote for it, for the end-to-end tests (the packer's own delta
// command is a separate piece of work).
#include <cstdio>
#include <filesystem>

#include "installer-bundle/manifest.hpp"
#include "installer-delta/delta_writer.hpp"
#include "velmor-test/files.hpp"

namespace {

using namespace velmor;

delta::Release release(const std::filesystem::path& directory, const std::filesystem::path& manifest) {
  return {test_support::read_all(manifest), [directory](const bundle::PayloadFile& f) -> base::Result<std::string> {
            const auto path = directory / f.path;
            if (!std::filesystem::is_regular_file(path)) return base::fail("missing " + path.string());
            return test_support::read_all(path);
          }};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: make-test-delta BASE-DIR BASE-MANIFEST NEXT-DIR NEXT-MANIFEST OUT\n");
    return 2;
  }
  const auto made = delta::make_delta(release(argv[1], argv[2]), release(argv[3], argv[4]));
  if (!made) {
    std::fprintf(stderr, "make-test-delta: %s\n", made.error().c_str());
    return 1;
  }
  test_support::write_text(argv[5], made->bytes);
  for (const auto& choice : made->choices) {
    std::printf("%s kind=%d base=%s data=%llu\n", choice.path.c_str(), static_cast<int>(choice.kind),
                choice.base_path.c_str(), static_cast<unsigned long long>(choice.data_length));
  }
  return 0;
}
