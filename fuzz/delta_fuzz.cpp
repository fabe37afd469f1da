// A delta file read and, when it reads, each of its files applied to the
// fuzz base release with the bytes thrown away: a refusal must carry a
// text, and a file that applies must be the manifest's.
#include <cstdlib>
#include <optional>

#include "fuzz_file.hpp"
#include "installer-base/input_file.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_apply.hpp"

namespace {

struct Discard : velmor::bundle::Destination {
  velmor::base::Status write(std::span<const std::uint8_t>) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor;
  const auto path = fuzz::write_input({data, size}, "delta");
  auto file = base::InputFile::open(path);
  if (!file) return 0;
  auto delta = delta::read_delta(*file);
  if (!delta) {
    if (delta.error().empty()) std::abort();
    return 0;
  }
  const auto& base_files = delta_test::fuzz_base_files();
  for (const auto& record : delta->records) {
    // A bomb's output is checked as fast as any other; a few MiB show it.
    if (delta->manifest.manifest.files[record.file_index].size > (8u << 20)) continue;
    std::span<const std::uint8_t> base;
    if (const auto it = base_files.find(record.base_path); it != base_files.end())
      base = {reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size()};
    Discard out;
    const auto applied = delta::apply_file(*delta, record, *file, base, out);
    if (!applied && applied.error().empty()) std::abort();
  }
  return 0;
}
