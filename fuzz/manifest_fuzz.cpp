// A manifest that reads must satisfy every rule validation promises.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <unordered_set>

#include "installer-bundle/manifest.hpp"
#include "installer-bundle/safe_path.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::bundle;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = parse_manifest(bytes);
  if (!result) {
    if (result.error().empty()) std::abort();
    return 0;
  }
  const auto& m = result->manifest;
  std::uint64_t total = 0;
  std::unordered_set<std::string> keys;
  for (const auto& f : m.files) {
    if (!is_safe_relative_path(f.path) || !keys.insert(path_key(f.path)).second) std::abort();
    total += f.size;
  }
  if (total != result->total_size || m.schema_version != 1 || m.architecture != "x64") std::abort();
  if (!keys.contains(path_key(m.entry_executable)) || keys.contains(path_key(m.receipt_file_name))) std::abort();
  return 0;
}
