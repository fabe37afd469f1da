#include "installer-app/win/online_installer.hpp"

#include "installer-app/deployment_download.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/win/interactive_setup.hpp"

namespace velmor::app {

InstallStatus run_online_installer(const std::filesystem::path& executable,
                                   const presentation::ApplicationConfiguration& configuration,
                                   std::span<const base::OsString> arguments) {
  auto start = start_install_run(configuration, arguments, executable, InstallingRole::OnlineInstaller,
                                 system_location_sources());
  if (!start) return platform::refused(start.error());
  auto prepared = prepare_setup_window(configuration, start->options, start->install_directory);
  if (!prepared) return platform::refused(prepared.error());
  auto run =
      deployment_download("0.0.0", PolicyPurpose::NewInstallation, configuration.installer.uninstall_registry_key);
  if (!run) return platform::refused(run.error());
  append_log_line("online installer started");
  if (auto s = run_interactive_setup(std::move(*prepared), SetupMode::OnlineInstaller, std::move(*run)); !s)
    return platform::refused(s.error());
  return {};
}

}  // namespace velmor::app
