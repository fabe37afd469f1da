#include "installer-app/deployment_download.hpp"
#include "installer-app/in_place_update.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/win/interactive_setup.hpp"
#include "installer-base/file_status.hpp"
#include "installer-platform/known_folders.hpp"

namespace velmor::app {

namespace {

// Looks on the public desktop only, not on the user's own. The status is that of the entry itself,
// so a symbolic link or a directory named like the shortcut does not count, and a failed lookup
// reads as no shortcut.
bool desktop_shortcut_exists(std::string_view display_name) {
  const auto desktop = platform::known_folder_path(platform::KnownFolder::PublicDesktop);
  if (!desktop) return false;
  const auto status = base::link_status(std::filesystem::path(base::utf8_to_os(*desktop)) /
                                        base::utf8_to_os(std::string(display_name) + ".lnk"));
  return status && status->kind == base::FileKind::RegularFile;
}

}  // namespace

InstallStatus run_in_place_update(const std::filesystem::path& executable,
                                  const presentation::ApplicationConfiguration& configuration,
                                  std::span<const base::OsString> arguments) {
  const auto log = [](std::string_view line) { append_log_line(line); };
  remove_replaced_images(executable, log);
  InPlaceUpdateSources sources;
  sources.recorded = system_location_sources().recorded;
  sources.desktop_shortcut_exists = desktop_shortcut_exists;
  sources.log = log;
  auto update = prepare_in_place_update(configuration, executable.parent_path(), arguments, sources);
  if (!update) return platform::refused(update.error());
  auto run = deployment_download(update->installed_version, PolicyPurpose::Update,
                                 configuration.installer.uninstall_registry_key);
  if (!run) return platform::refused(run.error());
  if (auto s = run_interactive_setup(std::move(update->prepared), SetupMode::InPlaceUpdate, std::move(*run)); !s) {
    return platform::refused(s.error());
  }
  return {};
}

}  // namespace velmor::app
