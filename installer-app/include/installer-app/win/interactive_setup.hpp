#pragma once
// The setup window of every run that shows one (the full installer without
// --silent, the online installer, the in-place update): the setup flow in
// its window, with the Windows effects wired in.

#include "installer-app/download_worker.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-app/setup_mode.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

// Ends when the window closes: a success whatever the user did, unless the
// window itself failed (then its error). The payload is the prepared one.
base::Status run_interactive_setup(PreparedInstall prepared);
// The same with the payload from `download`, each attempt on a worker of its
// own, when `mode` downloads (the online installer; the in-place update asks
// nothing and closes by itself).
base::Status run_interactive_setup(PreparedInstall prepared, SetupMode mode, DownloadRun download);

}  // namespace velmor::app
