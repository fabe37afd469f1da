#include "installer-app/silent_launch.hpp"
#include "installer-app/win/full_installer.hpp"

#include "installer-app/attendance.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/options.hpp"
#include "installer-app/payload_publisher.hpp"
#include "installer-app/win/interactive_setup.hpp"
#include "installer-app/win/silent_install.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-windows-ui/desktop_shell.hpp"

namespace velmor::app {

InstallStatus run_full_installer(const std::filesystem::path& executable, std::span<const base::OsString> arguments,
                                 std::shared_ptr<const base::InputFile> image, const bundle::FoundBundle& found) {
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return platform::refused(configuration.error());
  auto key = verify_deployment_publisher(found, *configuration);
  if (!key) return payload_refused(key.error());
  append_log_line("installer payload signature verified: key " + *key);
  auto inspected = bundle::inspect_bundle_payload(std::move(image), executable);
  if (!inspected) return platform::refused(inspected.error());
  if (!*inspected) return platform::refused("installer executable no longer contains its payload bundle");
  const auto& payload = **inspected;
  if (auto s = check_signed_version(found.signatures, payload.manifest.manifest); !s) {
    return payload_refused(s.error());
  }
  auto run = start_install_run(*configuration, arguments, executable, InstallingRole::FullInstaller,
                               system_location_sources());
  if (!run) return platform::refused(run.error());
  const auto& options = run->options;
  const auto& directory = run->install_directory;
  const auto& manifest = payload.manifest.manifest;
  auto prepared = prepare_install(*configuration, options, directory, manifest,
                                  {platform::PayloadSource::Kind::Bundle, executable, payload.file, found.location});
  if (!prepared) return platform::refused(prepared.error());
  if (!options.silent) {
    if (auto s = run_interactive_setup(std::move(*prepared)); !s) return platform::refused(s.error());
    return {};
  }

  const auto program = directory / base::utf8_to_os(configuration->installer.application_executable);
  SilentInstallSettings settings{prepared->title, prepared->skin, manifest.version};
  const auto attendance = run_attendance(arguments, desktop_visible());
  if (auto outcome = run_silent_install(std::move(prepared->request), settings, attendance); !outcome) return outcome;
  launch_after_silent_install(
      options.launch, program, [](const std::filesystem::path& p) { return ui::start_program(p); },
      [](std::string_view line) { append_log_line(line); });
  return {};
}

}  // namespace velmor::app
