#pragma once
// What an install worker sends the user-interface thread: progress events,
// then its outcome.

#include <variant>

#include "installer-app/run_outcome.hpp"
#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

using WorkerMessage = std::variant<platform::InstallProgress, InstallStatus>;

}  // namespace velmor::app
