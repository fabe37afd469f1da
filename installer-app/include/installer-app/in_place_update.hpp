#pragma once
// The updater: Setup.exe without a payload, started from an installation
// directory. It takes that installation's directory, channel and choices,
// announces the installed version and runs the setup window unattended.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "installer-app/install_preparation.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/registration.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// Deletes the replaced images beside `executable` (files and links only),
// logging each one deleted; what cannot be deleted stays, unlogged.
void remove_replaced_images(const std::filesystem::path& executable,
                            const std::function<void(std::string_view line)>& log);

// Recorded yes keeps the desktop shortcut; recorded no leaves the desktop
// alone; unknown follows whether the shortcut is there now.
base::TriState update_desktop_shortcut(base::TriState recorded, bool shortcut_exists);

// The receipt's version, or "0.0.0" after the log line saying why not. Only
// announced to the policy service: the receipt is a file in the
// installation, so the floor is the registration's version instead.
std::string installed_version(const std::filesystem::path& receipt,
                              const std::function<void(std::string_view line)>& log);

struct InPlaceUpdateSources {
  std::function<base::Result<platform::RecordedInstallChoices>(std::string_view uninstall_registry_key)> recorded;
  // Whether the all-users desktop holds "<display name>.lnk" as a regular file.
  std::function<bool(std::string_view display_name)> desktop_shortcut_exists;
  std::function<void(std::string_view line)> log;
};

struct InPlaceUpdate {
  PreparedInstall prepared;  // the update's own choices, nothing from the command line but --wait-pid
  std::string installed_version;
};

// Everything after the removal of replaced images, up to and including the
// start line. Fails only for the channel, its branding profile and the
// command line.
base::Result<InPlaceUpdate> prepare_in_place_update(const presentation::ApplicationConfiguration& configuration,
                                                    const std::filesystem::path& directory,
                                                    std::span<const base::OsString> arguments,
                                                    const InPlaceUpdateSources& sources);

#ifdef _WIN32
InstallStatus run_in_place_update(const std::filesystem::path& executable,
                                  const presentation::ApplicationConfiguration& configuration,
                                  std::span<const base::OsString> arguments);
#endif

}  // namespace velmor::app
