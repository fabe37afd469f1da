#pragma once
// The one update a user sees: a change (a delta) that could not be applied
// before it replaced any file gives way to the full package of the same
// release, fetched and installed in the same run.

#include "installer-app/install_worker.hpp"

namespace velmor::app {

// `run`; when it fails as a change not applied and the change's source is a
// FullPackageFallback, logs the one line that says why, fetches the full
// package (its cancel is the installation's) and runs the installation
// again from it, whose outcome is the run's. A change not applied without
// a fallback, or a fallback that fails, ends as any failed installation.
InstallRun with_full_package_fallback(InstallRun run);

}  // namespace velmor::app
