#pragma once
// What an installation needs before it starts, checked in one order for
// every way a run gets there: the full installer, the online installer and
// the development commands that install a payload directory.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "installer-app/install_location.hpp"
#include "installer-app/options.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

enum class InstallingRole { FullInstaller, OnlineInstaller };

struct RunStart {
  InstallerOptions options;
  std::filesystem::path install_directory;
};

// The command line (with what the executable's name carries), its ignored
// arguments logged, then the install location. The online installer is
// always interactive: a --silent is dropped and logged before the location
// is chosen.
base::Result<RunStart> start_install_run(const presentation::ApplicationConfiguration& configuration,
                                         std::span<const base::OsString> arguments,
                                         const std::filesystem::path& executable, InstallingRole role,
                                         const LocationSources& sources);

struct PreparedInstall {
  platform::InstallRequest request;
  std::string display_name;       // the branding profile's
  std::string title;              // the window title: display name + "安装程序"
  std::string skin;               // the branding profile's skin
  std::uint64_t total_bytes = 0;  // of every payload file
};

// The directory, the channel and its branding profile: what the setup window
// needs before a payload is known (the online installer). The request has
// no source or manifest yet.
base::Result<PreparedInstall> prepare_setup_window(const presentation::ApplicationConfiguration& configuration,
                                                   const InstallerOptions& options,
                                                   const std::filesystem::path& install_directory);

// The manifest's identity and rules, the directory, the channel and its
// branding profile, then the request.
base::Result<PreparedInstall> prepare_install(const presentation::ApplicationConfiguration& configuration,
                                              const InstallerOptions& options,
                                              const std::filesystem::path& install_directory,
                                              const bundle::PayloadManifest& manifest, platform::PayloadSource source);

// The same for an unpacked payload directory (the development commands), in
// their order: the manifest's identity, the directory, the channel and its
// branding profile, and only then the manifest's rules.
base::Result<PreparedInstall> prepare_directory_install(const presentation::ApplicationConfiguration& configuration,
                                                        const InstallerOptions& options,
                                                        const std::filesystem::path& install_directory,
                                                        const bundle::PayloadManifest& manifest,
                                                        platform::PayloadSource source);

}  // namespace velmor::app
