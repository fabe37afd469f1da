// A manifest that reads must satisfy every rule validation promises, and
// read the same when written again with its keys in reverse order.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_set>

#include "installer-bundle/manifest.hpp"
#include "installer-bundle/safe_path.hpp"

// Input that does not parse ends the run normally, provided the error has text. An accepted
// manifest has its rules recomputed here from the parsed fields, then goes through a write and a
// second parse; any disagreement aborts, which the fuzzer records as a crash.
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
  std::unordered_set<std::string> keys, names;
  for (const auto& f : m.files) {
    // insert().second is false for a key already present, so two files sharing a path_key abort
    // here.
    if (!is_safe_relative_path(f.path) || !keys.insert(path_key(f.path)).second) std::abort();
    if (!names.insert(name_key(f.path)).second) std::abort();
    total += f.size;
  }
  if (total != result->total_size || m.schema_version != 1 || m.architecture != "x64") std::abort();
  // Both names go through path_key, as the file paths did, so the lookups compare like with like:
  // the entry executable must be a listed file, the receipt must not be.
  if (!keys.contains(path_key(m.entry_executable)) || keys.contains(path_key(m.receipt_file_name))) std::abort();

  using ordered = nlohmann::ordered_json;
  // ordered_json keeps insertion order; plain nlohmann::json would sort the keys and undo the
  // reversal.
  ordered files = ordered::array();
  for (const auto& f : m.files) files.push_back({{"sha256", f.sha256}, {"size", f.size}, {"path", f.path}});
  const ordered again = {{"files", std::move(files)},
                         {"receiptFileName", m.receipt_file_name},
                         {"entryExecutable", m.entry_executable},
                         {"architecture", m.architecture},
                         {"version", m.version},
                         {"productId", m.product_id},
                         {"schemaVersion", m.schema_version}};
  auto reread = parse_manifest(again.dump());
  // total_size sits beside the manifest in the result, so comparing manifests alone would not
  // cover it.
  if (!reread || reread->manifest != m || reread->total_size != result->total_size) std::abort();
  return 0;
}
