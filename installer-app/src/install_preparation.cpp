#include "installer-app/install_preparation.hpp"

#include "installer-base/os_string.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/state_files.hpp"
#include "installer-presentation/branding.hpp"

namespace velmor::app {

base::Result<RunStart> start_install_run(const presentation::ApplicationConfiguration& configuration,
                                         std::span<const base::OsString> arguments,
                                         const std::filesystem::path& executable, InstallingRole role,
                                         const LocationSources& sources) {
  const auto log = [&](const std::string& line) {
    if (sources.log) sources.log(line);
  };
  auto options = parse_options_with_executable(arguments, executable);
  if (!options) return base::fail(options.error().text());
  for (const auto& note : options->notes) log("ignored installer argument: " + note);
  if (role == InstallingRole::OnlineInstaller && options->quiet) {
    return base::fail("--quiet needs a full installer: the online installer shows its window");
  }
  if (role == InstallingRole::OnlineInstaller && clear_silent_for_online_installer(*options)) {
    log("ignored installer argument: --silent (online installer is interactive)");
  }
  auto directory = choose_install_location(configuration, *options, sources);
  if (!directory) return base::fail(directory.error());
  return RunStart{std::move(*options), std::move(*directory)};
}

// Leaves source, manifest and total_bytes unset. That lets the in-place update use it before a
// manifest is known; prepare_install sets them for the other case.
base::Result<PreparedInstall> prepare_setup_window(const presentation::ApplicationConfiguration& configuration,
                                                   const InstallerOptions& options,
                                                   const std::filesystem::path& install_directory) {
  const auto directory = base::os_to_utf8(install_directory.native());
  // A path that has no exact UTF-8 form is refused like an unacceptable one. The lossy conversion
  // serves only the error text, which must be printable in any case.
  if (!directory || !platform::is_acceptable_install_directory(*directory)) {
    return base::fail(
        platform::unacceptable_install_directory_text(base::os_to_utf8_lossy(install_directory.native())));
  }
  // The directory takes part in resolving the channel, so it has to be checked first.
  const auto channel = platform::resolve_channel(options.channel, install_directory);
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

namespace {

// The full installer knows its payload is whole before it looks at the
// directory; the development commands check the directory first.
enum class ManifestRules { BeforeDirectory, AfterProfile };

base::Result<PreparedInstall> prepare(const presentation::ApplicationConfiguration& configuration,
                                      const InstallerOptions& options, const std::filesystem::path& install_directory,
                                      const bundle::PayloadManifest& manifest, platform::PayloadSource source,
                                      ManifestRules order) {
  if (auto s = bundle::check_manifest_identity(manifest, configuration.manifest_identity()); !s) {
    return base::fail(s.error());
  }
  std::uint64_t total = 0;
  const auto check_rules = [&]() -> base::Status {
    auto valid = bundle::validate_manifest(manifest);
    if (!valid) return base::fail(valid.error().text());
    total = *valid;
    return {};
  };
  if (order == ManifestRules::BeforeDirectory) {
    if (auto s = check_rules(); !s) return base::fail(s.error());
  }
  auto prepared = prepare_setup_window(configuration, options, install_directory);
  if (!prepared) return prepared;
  if (order == ManifestRules::AfterProfile) {
    if (auto s = check_rules(); !s) return base::fail(s.error());
  }
  prepared->request.source = std::move(source);
  prepared->request.manifest = manifest;
  prepared->total_bytes = total;
  return prepared;
}

}  // namespace

base::Result<PreparedInstall> prepare_install(const presentation::ApplicationConfiguration& configuration,
                                              const InstallerOptions& options,
                                              const std::filesystem::path& install_directory,
                                              const bundle::PayloadManifest& manifest, platform::PayloadSource source) {
  return prepare(configuration, options, install_directory, manifest, std::move(source),
                 ManifestRules::BeforeDirectory);
}

base::Result<PreparedInstall> prepare_directory_install(const presentation::ApplicationConfiguration& configuration,
                                                        const InstallerOptions& options,
                                                        const std::filesystem::path& install_directory,
                                                        const bundle::PayloadManifest& manifest,
                                                        platform::PayloadSource source) {
  return prepare(configuration, options, install_directory, manifest, std::move(source), ManifestRules::AfterProfile);
}

}  // namespace velmor::app
