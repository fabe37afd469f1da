#pragma once
// What an installation needs before it starts, checked in one order for
// every way a run gets there: the full installer and the development
// commands that install a payload directory.

#include <cstdint>
#include <filesystem>
#include <string>

#include "installer-app/options.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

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

}  // namespace velmor::app
