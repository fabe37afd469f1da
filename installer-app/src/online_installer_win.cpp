#include "installer-app/online_installer.hpp"

#include "installer-app/install_location.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/interactive_setup.hpp"
#include "installer-app/options.hpp"
#include "installer-app/windows_version.hpp"
#include "installer-download/doh_lookup.hpp"
#include "installer-download/installer_download.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-deployment/deployment.hpp"

namespace velmor::app {

namespace {

// The download of one attempt, as this build's deployment reaches it.
base::Result<DownloadRun> download_run() {
  auto base = download::api_base(deployment::api_bases(), deployment::kEnvironment);
  if (!base) return base::fail(base.error());
  download::DownloadRequest request;
  request.directory = log_path().parent_path();
  request.context.version = "0.0.0";
  request.context.update_mode = false;
  request.context.user_agent =
      download::user_agent(VELMOR_INSTALLER_VERSION, os_version_text(), deployment::kEnvironment, false, "0.0.0");
  request.api_base = std::move(*base);
  request.environment = std::string(deployment::kEnvironment);
  return DownloadRun([request = std::move(request)](download::DownloadObserver& observer) {
    download::DownloadSetup setup;
    setup.trust_anchors = std::string(deployment::trust_anchors());
    setup.doh = download::doh_lookup(deployment::doh_servers(), setup.timings.hedge_delay);
    return download::download_installer(request, observer, setup);
  });
}

}  // namespace

InstallOutcome run_online_installer(const std::filesystem::path& executable,
                                    std::span<const base::OsString> arguments) {
  auto configuration = presentation::load_active_configuration();
  if (!configuration) return platform::refused(configuration.error());
  auto options = parse_options_with_executable(arguments, executable);
  if (!options) return platform::refused(options.error().text());
  for (const auto& note : options->notes) append_log_line("ignored installer argument: " + note);
  if (options->silent) {
    append_log_line("ignored installer argument: --silent (online installer is interactive)");
    options->silent = false;
  }
  auto directory = choose_install_location(*configuration, *options, system_location_sources());
  if (!directory) return platform::refused(directory.error());
  auto prepared = prepare_setup_window(*configuration, *options, *directory);
  if (!prepared) return platform::refused(prepared.error());
  auto run = download_run();
  if (!run) return platform::refused(run.error());
  append_log_line("online installer started");
  if (auto s = run_interactive_setup(std::move(*prepared), std::move(*run)); !s) return platform::refused(s.error());
  return {};
}

}  // namespace velmor::app
