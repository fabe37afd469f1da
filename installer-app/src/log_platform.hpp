#pragma once
// What the installer log needs from the operating system; one file per system.

#include <cstdint>

#include "installer-app/installer_directory.hpp"
#include "installer-base/result.hpp"

namespace velmor::app::detail {

// Whole seconds since 1970 from the precise system clock; fails with
// "second time provided was later than self" before 1970.
base::Result<std::uint64_t> unix_seconds_now();

// The user's temporary directory as the system reports it and the system's
// own, each joined with "velmor-installer".
InstallerDirectoryPlaces installer_directory_places();

}  // namespace velmor::app::detail
