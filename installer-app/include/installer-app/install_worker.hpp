#pragma once
// The installation on a thread of its own, followed by the user-interface
// thread through a channel.

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

// Runs the installation with these sinks on the worker's thread.
using InstallRun =
    std::function<InstallStatus(const platform::InstallRequest& request, const platform::InstallSinks& sinks)>;

struct InstallWorkerSinks {
  // The installation's log lines; with `log_progress`, the progress lines of
  // the installer log too.
  std::function<void(std::string_view line)> log;
  std::function<void(std::span<const std::string> lines)> log_lines;
  bool log_progress = false;
  // Runs on the worker's thread after the outcome was sent.
  std::function<void()> on_end;
};

// Every progress event that changes what is shown, then the outcome, arrive
// on the receiver. Fails with "failed to spawn thread".
base::Result<base::Receiver<WorkerMessage>> start_install_worker(InstallRun run, platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 InstallWorkerSinks sinks);

#ifdef _WIN32
// Whether the installer log gets the progress lines too (a silent run's do).
enum class ProgressLines { Omitted, Logged };

// The same over the Windows installation and the installer log.
base::Result<base::Receiver<WorkerMessage>> start_install_worker(platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 ProgressLines progress_lines,
                                                                 std::function<void()> on_end = {});
#endif

}  // namespace velmor::app
