#include "installer-app/install_location.hpp"

#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::app {

namespace {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A plain substring test on the lowercased label: "Games" and "MyGameDisk" both match.
bool is_game_label(std::string_view label) {
  const auto lower = base::to_lower(label);
  return lower.find("game") != std::string::npos || lower.find("游戏") != std::string::npos;
}

// Negative when `a` is better, positive when `b` is, zero when equal in every key.
int compare(const DriveCandidate& a, const DriveCandidate& b, std::string_view system_root) {
  // The keys run from most to least important, and the first difference decides: not the system
  // drive, lower seek penalty value, game label, more free space, then root in letter order. A D:
  // drive with 10 GB free thus beats a system C: with 500 GB.
  const bool a_system = platform::equal_ascii_insensitive(a.root, system_root);
  const bool b_system = platform::equal_ascii_insensitive(b.root, system_root);
  if (a_system != b_system) return a_system ? 1 : -1;
  // Depends on the numeric order of SeekPenalty, where the smaller value is preferred; reordering
  // that enum changes the ranking.
  if (a.seek_penalty != b.seek_penalty) return a.seek_penalty < b.seek_penalty ? -1 : 1;
  const bool a_game = is_game_label(a.label), b_game = is_game_label(b.label);
  if (a_game != b_game) return a_game ? -1 : 1;
  if (a.free_bytes != b.free_bytes) return a.free_bytes > b.free_bytes ? -1 : 1;
  const auto ra = ascii_upper(a.root), rb = ascii_upper(b.root);
  if (ra != rb) return ra < rb ? -1 : 1;
  return 0;
}

}  // namespace

// Gives an index into drives, or nothing for an empty list. The strict comparison keeps the
// earlier of two equal candidates.
std::optional<std::size_t> best_drive(const std::vector<DriveCandidate>& drives, std::string_view windows_folder) {
  const auto system_root = platform::windows_path_root(windows_folder).value_or("");
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    if (!best || compare(drives[i], drives[*best], system_root) < 0) best = i;
  }
  return best;
}

base::Result<std::string> default_install_location(const std::vector<DriveCandidate>& drives,
                                                   std::string_view program_files, std::string_view windows_folder,
                                                   std::string_view install_directory_name) {
  const auto best = best_drive(drives, windows_folder);
  const auto pf_root = platform::windows_path_root(program_files);
  // With no candidate, or with the best one being the Program Files volume itself, the real
  // Program Files path is used as it is.
  if (!best || (pf_root && platform::equal_ascii_insensitive(drives[*best].root, *pf_root))) {
    return platform::join_windows_path(std::string(program_files), install_directory_name);
  }
  if (!pf_root) return base::fail("Program Files is outside its volume root");
  std::string result = drives[*best].root;
  for (auto part : platform::windows_path_components(program_files)) result = platform::join_windows_path(result, part);
  return platform::join_windows_path(result, install_directory_name);
}

// Also changes the options passed in: startup and desktop shortcut take recorded values only where
// they are Unset, and install_directory is set on success. Callers must therefore read the options
// after this call.
base::Result<std::filesystem::path> choose_install_location(const presentation::ApplicationConfiguration& configuration,
                                                            InstallerOptions& options, const LocationSources& sources) {
  platform::RecordedInstallChoices recorded;
  if (auto read = sources.recorded(configuration.installer.uninstall_registry_key); read) {
    recorded = std::move(*read);
  } else if (sources.log) {
    // A failed read isn't fatal; recorded stays at its defaults and the install goes on as if
    // little were known.
    sources.log("recorded install choices ignored: " + read.error());
  }
  if (options.startup == TriState::Unset) options.startup = recorded.startup;
  if (options.desktop_shortcut == TriState::Unset) options.desktop_shortcut = recorded.desktop_shortcut;
  if (!options.install_directory) {
    if (recorded.install_directory) {
      options.install_directory = base::utf8_to_os(*recorded.install_directory);
    } else {
      auto location = sources.default_location(configuration);
      if (!location) return base::fail(location.error());
      options.install_directory = base::utf8_to_os(*location);
    }
  }
  return *options.install_directory;
}

std::string displayed_directory(std::string directory) {
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory += '\\';
  return directory;
}

}  // namespace velmor::app
