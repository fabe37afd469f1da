#pragma once
// The setup window of every run that shows one (the full installer without
// --silent, the online installer, the in-place update): driven by the setup
// controller, with the Windows effects wired in.

#include <optional>

#include "installer-app/download_worker.hpp"
#include "installer-app/install_preparation.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

#ifdef _WIN32
// Ends when the window closes: a success whatever the user did, unless the
// window itself failed (then its error). With `download`, the payload comes
// from it (the online installer): each attempt runs it on a worker.
// `unattended` (the in-place update) asks nothing and closes by itself.
base::Status run_interactive_setup(PreparedInstall prepared, std::optional<DownloadRun> download = std::nullopt,
                                   bool unattended = false);
#endif

}  // namespace velmor::app
