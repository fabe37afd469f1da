#include "installer-app/install_preparation.hpp"

#include "installer-base/os_string.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::app {

base::Result<PreparedInstall> prepare_setup_window(const presentation::ApplicationConfiguration& configuration,
                                                   const InstallerOptions& options,
                                                   const std::filesystem::path& install_directory) {
  const auto directory = base::os_to_utf8(install_directory.native());
  if (!directory || !platform::is_acceptable_install_directory(*directory)) {
    return base::fail(
        platform::unacceptable_install_directory_text(base::os_to_utf8_lossy(install_directory.native())));
  }
  const auto channel = presentation::resolve_channel(options.channel, install_directory);
  auto profile = presentation::select_profile(configuration, channel);
  if (!profile) return base::fail(profile.error().text());

  PreparedInstall prepared;
  prepared.request.install_directory = install_directory;
  prepared.request.configuration = configuration;
  prepared.request.choices = install_choices(options);
  prepared.display_name = profile->profile->display_name;
  prepared.title = prepared.display_name + "安装程序";
  prepared.skin = profile->profile->installer.skin;
  return prepared;
}

base::Result<PreparedInstall> prepare_install(const presentation::ApplicationConfiguration& configuration,
                                              const InstallerOptions& options,
                                              const std::filesystem::path& install_directory,
                                              const bundle::PayloadManifest& manifest, platform::PayloadSource source) {
  if (auto s = bundle::check_manifest_identity(manifest, configuration.manifest_identity()); !s) {
    return base::fail(s.error());
  }
  auto total = bundle::validate_manifest(manifest);
  if (!total) return base::fail(total.error().text());
  auto prepared = prepare_setup_window(configuration, options, install_directory);
  if (!prepared) return prepared;
  prepared->request.source = std::move(source);
  prepared->request.manifest = manifest;
  prepared->total_bytes = *total;
  return prepared;
}

}  // namespace velmor::app
