#pragma once
// Setup.exe without a payload bundle and outside an installation: the setup
// window while the published installer is fetched and verified in the
// background, installed in-process from the stored file.

#include <filesystem>
#include <span>

#include "installer-app/run_outcome.hpp"
#include "installer-base/os_string.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

InstallStatus run_online_installer(const std::filesystem::path& executable,
                                   const presentation::ApplicationConfiguration& configuration,
                                   std::span<const base::OsString> arguments);

}  // namespace velmor::app
