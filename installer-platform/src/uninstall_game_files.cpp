// The game directories an uninstall removes when asked: only those that are
// no protected place, are reached from their volume's root without a link,
// and carry this installation's storage marker; each removed relative to
// the handles held while it was checked.
#include "installer-base/file_system.hpp"
#include "installer-platform/windows_path.hpp"
#include "uninstall_steps.hpp"

namespace velmor::platform {

namespace {

// Reads the list of game directories kept with an installation and removes those candidates that
// pass a chain of checks. remove_game_directories asks once for the protected places and passes
// them with each candidate to remove_game_directory, which judges the path text first, then opens
// the volume, holds the directory and has unmarked read its marker before the tree goes. A refusal
// ends in a log line, while the result of a deletion is judged by whether failures_ grew.
constexpr std::uint64_t kMaxListSize = 1024 * 1024;
constexpr std::uint64_t kMaxMarkerSize = 64 * 1024;

// The bytes of an open file of at most `limit` bytes.
base::Result<std::string> read_small(base::InputFile& file, std::uint64_t limit) {
  auto size = file.length();
  if (!size) return base::fail(size.error());
  // Tested before the buffer is allocated, so an oversized file costs no memory; exactly `limit`
  // bytes still pass.
  if (*size > limit) return base::fail("it is larger than " + std::to_string(limit) + " bytes");
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  auto n = file.read_full({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
  if (!n) return base::fail(n.error());
  // Fewer bytes may arrive than length() reported; without the cut the parser would see the zero
  // fill as content.
  bytes.resize(*n);
  return bytes;
}

// Joins the components with '/', so "Games" and "Foo" give "Games/Foo"; no components give an
// empty string.
std::string relative_below_root(std::string_view directory) {
  std::string out;
  for (const auto part : windows_path_components(directory)) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

}  // namespace

// A bad list must not stop the uninstall: errors are logged and yield an empty vector, and a
// missing list yields one without a log line. Dereferences `root_`, so it cannot be called on
// steps built with a null root.
std::vector<std::string> UninstallSteps::listed_game_directories() {
  const auto& name = installer_.uninstall_data_manifest_file_name;
  const auto ignored = [&](const std::string& why) {
    effects_.log("uninstall data list " + shown(name) + " ignored: " + why);
    return std::vector<std::string>();
  };
  auto file = root_->find_input(name);
  if (!file) return ignored(file.error());
  if (!*file) return {};
  auto bytes = read_small(**file, kMaxListSize);
  if (!bytes) return ignored(bytes.error());
  auto listed = parse_uninstall_data_list(*bytes);
  if (!listed) return ignored(listed.error());
  return std::move(*listed);
}

void UninstallSteps::remove_game_directories(const std::vector<std::string>& listed) {
  const auto places = effects_.protected_places();
  for (const auto& directory : game_directory_candidates(listed, request_.game_directory)) {
    remove_game_directory(directory, places);
  }
}

std::optional<std::string> UninstallSteps::unmarked(const base::HeldDirectory& volume, const std::string& relative) {
  auto marker_file = volume.find_input(relative + "/" + installer_.storage_marker_file_name);
  if (!marker_file) return "its storage marker cannot be read: " + marker_file.error();
  if (!*marker_file) return "it carries no storage marker";
  auto bytes = read_small(**marker_file, kMaxMarkerSize);
  if (!bytes) return "its storage marker cannot be read: " + bytes.error();
  auto marker = parse_storage_marker(*bytes);
  if (!marker) return "its storage marker is unreadable: " + marker.error();
  // A readable marker is not enough, since both the product id and the installation directory go
  // into the comparison.
  if (!marks_installation(*marker, installer_.product_id, request_.install_directory)) {
    return "its storage marker is another installation's";
  }
  return std::nullopt;
}

void UninstallSteps::remove_game_directory(const std::string& directory, const ProtectedPlaces& places) {
  const auto left_alone = [&](const std::string& why) {
    effects_.log("game directory left alone: " + directory + ": " + why);
  };
  // Must come first: the next line dereferences the path's root untested, so a path without one
  // has to be refused here.
  if (auto why = game_directory_refusal(directory, places)) return left_alone(*why);
  auto volume = effects_.open_volume(*windows_path_root(directory));
  if (!volume) return left_alone("its volume cannot be opened: " + volume.error());
  if (!*volume) return left_alone("its volume does not exist");
  const auto relative = relative_below_root(directory);
  // Held from here on: what is checked below is what is removed.
  auto held = (*volume)->directory(relative, false);
  if (!held) {
    if (base::is_link_refusal(held.error())) return left_alone("it is reached through a link");
    return left_alone(held.error());
  }
  if (!*held) return effects_.log("game directory not found: " + directory);
  if (auto why = unmarked(**volume, relative)) return left_alone(*why);
  effects_.log("game directory carries this installation's marker: " + directory);
  // `retried` returns nothing, so success shows in the count: 2 failures before and 2 after log
  // the removal, 3 after do not.
  const auto failed_before = failures_.size();
  retried(directory, [&]() -> base::Result<bool> {
    if (auto s = (*volume)->remove_tree(relative); !s) return base::fail(s.error());
    return true;
  });
  if (failures_.size() == failed_before) effects_.log("game directory removed: " + directory);
}

base::Status remove_game_directories(const std::vector<std::string>& candidates, const UninstallRequest& request,
                                     const presentation::InstallerConfiguration& installer, UninstallEffects& effects) {
  // The null root suffices because these steps reach their files through the volumes.
  UninstallSteps steps(request, nullptr, installer, effects);
  steps.remove_game_directories(candidates);
  return steps.outcome();
}

}  // namespace velmor::platform
