#include "installer-app/install_worker.hpp"
#include "installer-app/installer_log.hpp"

namespace velmor::app {

base::Result<base::Receiver<WorkerMessage>> start_install_worker(platform::InstallRequest request,
                                                                 std::shared_ptr<std::atomic<bool>> cancel,
                                                                 ProgressLines progress_lines,
                                                                 std::function<void()> on_end) {
  InstallWorkerSinks sinks;
  sinks.log = [](std::string_view line) { append_log_line(line); };
  sinks.log_lines = append_log_lines;
  sinks.log_progress = progress_lines == ProgressLines::Logged;
  sinks.on_end = std::move(on_end);
  return start_install_worker([](const platform::InstallRequest& r,
                                 const platform::InstallSinks& s) -> InstallOutcome { return platform::install(r, s); },
                              std::move(request), std::move(cancel), std::move(sinks));
}

}  // namespace velmor::app
