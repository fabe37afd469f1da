// The uninstall window wired: the flow's workers remove the installation and
// then the game files with the Windows effects, on threads of their own.
#include "installer-app/uninstall_flow.hpp"
#include "installer-app/uninstall_window_scene.hpp"
#include "installer-app/win/uninstaller.hpp"
#include "installer-windows-ui/dialogs.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::app {

UninstallWindowEnd run_uninstall_window(std::shared_ptr<const UninstallJob> job, std::string log_path) {
  bool reported = false;
  UninstallFlowEffects effects;
  // The workers hold the job: it outlives a window that fails under them.
  effects.start_uninstall = [job] {
    return start_uninstall_worker([job](const std::function<void(unsigned)>& progress) {
      auto settings = job->settings;
      settings.progress = progress;
      std::vector<std::string> kept;
      auto outcome = platform::uninstall_installation(job->request, job->installer, settings, &kept);
      return UninstallFinished{std::move(outcome), std::move(kept)};
    });
  };
  effects.start_game_removal = [job](std::vector<std::string> directories) {
    return start_uninstall_worker([job, directories = std::move(directories)](const auto&) {
      return UninstallFinished{platform::remove_game_files(directories, job->request, job->installer, job->settings),
                               {}};
    });
  };
  effects.show_warning = [&reported](std::string_view text, std::string_view caption) {
    reported = true;
    return ui::show_warning_notice(text, caption);
  };
  UninstallFlow flow(std::move(log_path), std::move(effects));
  ui::GdiTextDrawer text;
  if (auto shown = ui::run_window("维尔莫卸载程序", std::make_unique<UninstallWindowScene>(flow, text)); !shown) {
    return {base::fail(shown.error().text()), false};
  }
  return {flow.outcome(), reported};
}

}  // namespace velmor::app
