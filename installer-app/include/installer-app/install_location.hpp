#pragma once
// Where the product goes when neither the command line nor an earlier
// installation says: the pure rules, over drives the caller has probed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <filesystem>
#include <functional>

#include "installer-app/options.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/registration.hpp"
#include "installer-presentation/configuration.hpp"
#include "installer-renderer/setup_scene.hpp"

namespace velmor::app {

// Ordered from the best drive for a game client to the worst.
enum class SeekPenalty { None = 0, Unknown = 1, Incurred = 2 };

struct DriveCandidate {
  std::string root;  // "D:\"
  std::string label;
  std::uint64_t free_bytes = 0;
  SeekPenalty seek_penalty = SeekPenalty::Unknown;
};

// The index of the best drive: not the system drive, then the lower
// seek penalty, then a label holding "game" or "游戏", then more free
// space, then the smaller root. Nothing for an empty list.
std::optional<std::size_t> best_drive(const std::vector<DriveCandidate>& drives, std::string_view windows_folder);

// Program Files joined with the install directory name, moved to the best
// drive when that is not Program Files' own drive.
base::Result<std::string> default_install_location(const std::vector<DriveCandidate>& drives,
                                                   std::string_view program_files, std::string_view windows_folder,
                                                   std::string_view install_directory_name);

// Where the choice gets what it reads from the system.
struct LocationSources {
  std::function<base::Result<platform::RecordedInstallChoices>(std::string_view uninstall_registry_key)> recorded;
  std::function<base::Result<std::string>(const presentation::ApplicationConfiguration&)> default_location;
  std::function<void(std::string_view line)> log;
};

// The directory as the pages show it: a trailing backslash unless it ends
// with a slash.
std::string displayed_directory(std::string directory);

// The command line's directory, else the registered one, else the default;
// stored in the options, whose unset startup and desktop-shortcut choices
// take the recorded ones.
base::Result<std::filesystem::path> choose_install_location(const presentation::ApplicationConfiguration& configuration,
                                                            InstallerOptions& options, const LocationSources& sources);

// The setup scene shows it, so the scene owns the type.
using renderer::DriveKind;

#ifdef _WIN32
// The registry, the drives of this machine and the installer log.
LocationSources system_location_sources();

// Known folders and fixed drives probed, then the pure rule above.
base::Result<std::string> system_default_install_location(const presentation::ApplicationConfiguration& configuration);

// Free bytes available to the caller on the volume of the nearest existing
// ancestor of `path`.
base::Result<std::uint64_t> free_space(const std::filesystem::path& path);

// The bus and seek penalty of the volume holding `path`; never fails.
DriveKind drive_kind(const std::filesystem::path& path);
#endif

}  // namespace velmor::app
