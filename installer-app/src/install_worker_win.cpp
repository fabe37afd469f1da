#include "installer-app/full_package_fallback.hpp"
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
  // A delta that cannot be applied gives way to the full package in the same run.
  auto run = with_full_package_fallback(
      [](const platform::InstallRequest& r, const platform::InstallSinks& s) -> InstallStatus {
        return platform::install(r, s);
      });
  return start_install_worker(std::move(run), std::move(request), std::move(cancel), std::move(sinks));
}

}  // namespace velmor::app
