#pragma once
// The installation on a thread of its own, followed by the user-interface
// thread through a channel.

#include <atomic>
#include <functional>
#include <memory>

#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_request.hpp"

namespace velmor::app {

#ifdef _WIN32
// Every progress event and then the outcome arrive on the receiver; with
// `log_progress`, the progress lines of the installer log are written too.
// `on_end` runs on the worker's thread after the outcome was sent. Fails with
// "failed to spawn thread".
base::Result<base::Receiver<WorkerMessage>> start_install_worker(platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 bool log_progress, std::function<void()> on_end = {});
#endif

}  // namespace velmor::app
