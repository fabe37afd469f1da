#include "installer-app/win/silent_install.hpp"

#include "installer-app/install_worker.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-base/os_string.hpp"
#include "installer-windows-ui/dialogs.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::app {

InstallStatus run_silent_install(platform::InstallRequest request, const SilentInstallSettings& settings,
                                 Attendance attendance) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto directory = base::os_to_utf8_lossy(request.install_directory.native());
  auto started = start_install_worker(std::move(request), cancel, ProgressLines::Logged);
  if (!started) return platform::refused(started.error());

  SilentWindowEffects effects;
  effects.ask = [](std::string_view question) -> base::Result<bool> {
    auto answer = ui::ask_confirmation_question(question);
    if (!answer) return base::fail(answer.error());
    return *answer == ui::Answer::Yes;
  };
  effects.now = [] { return std::chrono::steady_clock::now(); };
  effects.log = [](std::string_view line) { append_log_line(line); };
  if (attendance == Attendance::Attended) {
    effects.run_window = [&settings](std::unique_ptr<ui::Scene> scene) {
      return ui::run_window(settings.title, std::move(scene));
    };
  }
  ui::GdiTextDrawer text;
  return follow_silent_install(*started, std::move(cancel), std::move(directory), settings, effects, text);
}

}  // namespace velmor::app
