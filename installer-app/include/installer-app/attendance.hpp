#pragma once
// Whether anyone can answer a box in this run. Deployment tools run
// installers where nobody sees a box (as SYSTEM, in a session without a
// visible desktop, or from a script over many machines): a box there waits
// until the tool gives up on the run as a hang. An unattended run shows
// none: its failures go to standard error, the log and the exit code.

#include <cstdint>
#include <span>

#include "installer-base/os_string.hpp"

namespace velmor::app {

enum class Attendance : std::uint8_t { Attended, Unattended };

// Whether any argument is exactly "--quiet".
bool quiet_requested(std::span<const base::OsString> arguments);

// Unattended with --quiet, or with --silent where the desktop cannot be
// seen; attended otherwise (the setup window's own runs included).
Attendance run_attendance(std::span<const base::OsString> arguments, bool desktop_visible);

#ifdef _WIN32
// Whether this process's window station is one a user sees.
bool desktop_visible();
#endif

}  // namespace velmor::app
