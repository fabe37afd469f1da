/*
 * Runs an install on a detached thread and reports to the caller through a channel: thinned
 * progress events first, the outcome as the last message. The caller stops it only through the
 * shared cancel flag, as there is no thread to join.
 */
#include "installer-app/install_worker.hpp"

#include <system_error>
#include <thread>

#include "installer-app/install_progress.hpp"

namespace velmor::app {

base::Result<base::Receiver<WorkerMessage>> start_install_worker(InstallRun run, platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 InstallWorkerSinks sinks) {
  auto [sender, receiver] = base::make_channel<WorkerMessage>();
  try {
    std::thread([run = std::move(run), request = std::move(request), sender = std::move(sender), cancel,
                 sinks = std::move(sinks)]() mutable {
      ProgressLogLimiter limiter;
      ProgressForwarder forwarder;
      platform::InstallSinks install_sinks;
      install_sinks.cancel = cancel;
      install_sinks.log = sinks.log;
      install_sinks.log_lines = sinks.log_lines;
      // Captures locals of the thread by reference, which holds because run finishes before they
      // go out of scope.
      install_sinks.progress = [&](const platform::InstallProgress& event) -> base::Status {
        if (sinks.log_progress && sinks.log) {
          if (auto line = limiter.line_for(event)) sinks.log(*line);
        }
        if (forwarder.forward(event)) sender.send(event);
        return {};
      };
      sender.send(WorkerMessage(run(request, install_sinks)));
      // Called after the outcome was sent, so whoever it wakes finds the result in the channel.
      if (sinks.on_end) sinks.on_end();
    }).detach();
  } catch (const std::system_error&) {
    return base::fail("failed to spawn thread");
  }
  // A structured binding isn't moved implicitly on return, hence the explicit move.
  return std::move(receiver);
}

}  // namespace velmor::app
