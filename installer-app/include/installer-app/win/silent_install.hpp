#pragma once
// The silent full install: the transaction on a worker thread, followed
// with the real progress window, question box and clock.

#include "installer-app/attendance.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-app/silent_progress.hpp"
#include "installer-platform/install_request.hpp"

namespace velmor::app {

// Returns only once the install worker has ended, whatever the window did;
// unattended, no window is shown.
InstallStatus run_silent_install(platform::InstallRequest request, const SilentInstallSettings& settings,
                                 Attendance attendance);

}  // namespace velmor::app
