#pragma once
// The full installer's run: its options, location and checks, the install
// (silent, or through the setup window), then the client started when asked.

#include <filesystem>
#include <span>

#include "installer-app/run_outcome.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/payload.hpp"

namespace velmor::app {

#ifdef _WIN32
InstallOutcome run_full_installer(const std::filesystem::path& executable, std::span<const base::OsString> arguments,
                                  const bundle::PayloadDescriptor& payload);
#endif

}  // namespace velmor::app
