#include "installer-app/online_installer.hpp"

#include "installer-app/deployment_download.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/interactive_setup.hpp"
#include "installer-app/options.hpp"

namespace velmor::app {

InstallOutcome run_online_installer(const std::filesystem::path& executable,
                                    const presentation::ApplicationConfiguration& configuration,
                                    std::span<const base::OsString> arguments) {
  auto options = parse_options_with_executable(arguments, executable);
  if (!options) return platform::refused(options.error().text());
  for (const auto& note : options->notes) append_log_line("ignored installer argument: " + note);
  if (clear_silent_for_online_installer(*options)) {
    append_log_line("ignored installer argument: --silent (online installer is interactive)");
  }
  auto directory = choose_install_location(configuration, *options, system_location_sources());
  if (!directory) return platform::refused(directory.error());
  auto prepared = prepare_setup_window(configuration, *options, *directory);
  if (!prepared) return platform::refused(prepared.error());
  auto run = deployment_download("0.0.0", false);
  if (!run) return platform::refused(run.error());
  append_log_line("online installer started");
  if (auto s = run_interactive_setup(std::move(*prepared), std::move(*run)); !s) return platform::refused(s.error());
  return {};
}

}  // namespace velmor::app
