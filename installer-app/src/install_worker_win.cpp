#include <system_error>
#include <thread>

#include "installer-app/install_progress.hpp"
#include "installer-app/install_worker.hpp"
#include "installer-app/installer_log.hpp"

namespace velmor::app {

base::Result<base::Receiver<WorkerMessage>> start_install_worker(platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 bool log_progress, std::function<void()> on_end) {
  auto [sender, receiver] = base::make_channel<WorkerMessage>();
  try {
    std::thread([request = std::move(request), sender = std::move(sender), cancel, log_progress,
                 on_end = std::move(on_end)]() mutable {
      ProgressLogLimiter limiter;
      ProgressForwarder forwarder;
      platform::InstallSinks sinks;
      sinks.cancel = cancel;
      sinks.log = [](std::string_view line) { append_log_line(line); };
      sinks.progress = [&](const platform::InstallProgress& event) -> base::Status {
        if (log_progress) {
          if (auto line = limiter.line_for(event)) append_log_line(*line);
        }
        if (forwarder.forward(event)) sender.send(event);
        return {};
      };
      sender.send(WorkerMessage(platform::install(request, sinks)));
      if (on_end) on_end();
    }).detach();
  } catch (const std::system_error&) {
    return base::fail("failed to spawn thread");
  }
  return std::move(receiver);
}

}  // namespace velmor::app
