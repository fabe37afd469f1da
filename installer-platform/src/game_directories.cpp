#include "installer-platform/game_directories.hpp"

#include <algorithm>

#include "installer-base/json_reader.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/wait_status.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

namespace json = base::json;

namespace {

struct DataList {
  std::vector<std::string> directories;
};

const json::Schema& json_schema(const DataList*) {
  static constexpr json::Field fields[] = {json::required<&DataList::directories>("directories")};
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// Root and components joined by single backslashes, compared lower-cased: a
// doubled separator does not make another place of the same one.
std::string comparable(std::string_view path) {
  std::string out = windows_path_root(path).value_or("");
  for (const auto part : windows_path_components(path)) {
    if (!out.empty() && !out.ends_with('\\')) out += '\\';
    out += part;
  }
  return normalize_for_comparison(out);
}

// A short name ("PROGRA~1") is another spelling of a place the text rules
// would not recognise.
bool has_short_name(std::string_view path) {
  return std::ranges::any_of(windows_path_components(path),
                             [](std::string_view part) { return part.find('~') != std::string_view::npos; });
}

}  // namespace

const json::Schema& json_schema(const StorageMarker*) {
  static constexpr json::Field fields[] = {
      json::required<&StorageMarker::product_id>("productId"),
      json::required<&StorageMarker::install_location>("installLocation"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

base::Result<std::vector<std::string>> parse_uninstall_data_list(std::string_view bytes) {
  DataList list;
  if (auto s = json::decode_document(bytes, list); !s) return base::fail(s.error());
  return std::move(list.directories);
}

base::Result<StorageMarker> parse_storage_marker(std::string_view bytes) {
  StorageMarker marker;
  if (auto s = json::decode_document(bytes, marker); !s) return base::fail(s.error());
  return marker;
}

bool marks_installation(const StorageMarker& marker, std::string_view product_id, std::string_view install_directory) {
  return marker.product_id == product_id && comparable(marker.install_location) == comparable(install_directory);
}

std::optional<std::string> game_directory_refusal(std::string_view directory, const ProtectedPlaces& places) {
  // Verbatim and device paths reach places a drive path does not show.
  if (directory.starts_with("\\\\") || directory.starts_with("//") || !is_unambiguous_absolute_path(directory) ||
      has_short_name(directory)) {
    return "it is not an unambiguous absolute path";
  }
  if (!has_final_name(directory)) return "it is a drive root";
  const auto candidate = comparable(directory);
  for (const auto& place : places.system_and_profiles) {
    if (place.empty()) continue;
    const auto protected_place = comparable(place);
    if (lies_inside(candidate, protected_place) || lies_inside(protected_place, candidate)) {
      return "it lies in or holds " + place;
    }
  }
  if (!places.install_directory.empty() && lies_inside(comparable(places.install_directory), candidate)) {
    return "it holds the installation directory";
  }
  return std::nullopt;
}

std::vector<std::string> game_directory_candidates(const std::vector<std::string>& listed,
                                                   std::string_view registered) {
  std::vector<std::string> out, keys;
  const auto add = [&](std::string_view directory) {
    if (directory.empty()) return;
    auto key = comparable(directory);
    if (std::ranges::find(keys, key) != keys.end()) return;
    keys.push_back(std::move(key));
    out.emplace_back(directory);
  };
  for (const auto& directory : listed) add(directory);
  add(registered);
  return out;
}

}  // namespace velmor::platform
