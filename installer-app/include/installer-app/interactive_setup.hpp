#pragma once
// The full installer started without --silent: the setup window driven by
// the setup controller, with the Windows effects wired in.

#include "installer-app/install_preparation.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

#ifdef _WIN32
// Ends when the window closes: a success whatever the user did, unless the
// window itself failed (then its error).
base::Status run_interactive_setup(PreparedInstall prepared);
#endif

}  // namespace velmor::app
