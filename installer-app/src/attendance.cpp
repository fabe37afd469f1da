/*
 * Decides from the arguments whether a run is attended: --quiet makes it unattended on any
 * desktop, --silent only where the desktop is not visible, so --silent on a visible one stays
 * attended.
 */
#include "installer-app/attendance.hpp"

#include <algorithm>

#include "installer-app/setup_role.hpp"

namespace velmor::app {

bool quiet_requested(std::span<const base::OsString> arguments) {
  const auto quiet = base::utf8_to_os("--quiet");
  return std::ranges::any_of(arguments, [&](const base::OsString& a) { return a == quiet; });
}

Attendance run_attendance(std::span<const base::OsString> arguments, bool desktop_visible) {
  if (quiet_requested(arguments)) return Attendance::Unattended;
  if (silent_requested(arguments) && !desktop_visible) return Attendance::Unattended;
  return Attendance::Attended;
}

}  // namespace velmor::app
