#pragma once
// The state behind the uninstall window and what every click, key and tick
// does to it: "我再用用" and the close button decline, "狠心卸载" starts the
// removal on a worker, the progress bar follows it, its failure is reported
// and ends the run, "完成" ends it, with the game files removed first when
// the box on the complete page is ticked. Portable; UninstallWindowScene
// draws the state.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

struct UninstallProgress {
  unsigned percent = 0;
};
struct UninstallFinished {
  base::Status outcome;
  // The game directories kept for the complete page's box.
  std::vector<std::string> kept_game_directories;
};
using UninstallMessage = std::variant<UninstallProgress, UninstallFinished>;

// A removal run on a worker: it reports progress, then returns its end.
using UninstallRun = std::function<UninstallFinished(const std::function<void(unsigned percent)>& progress)>;
// Errors: "failed to spawn thread".
base::Result<base::Receiver<UninstallMessage>> start_uninstall_worker(UninstallRun run);

struct UninstallFlowEffects {
  // The removal of the installation, game files kept.
  std::function<base::Result<base::Receiver<UninstallMessage>>()> start_uninstall;
  // The removal of these game directories.
  std::function<base::Result<base::Receiver<UninstallMessage>>(std::vector<std::string> directories)>
      start_game_removal;
  std::function<base::Status(std::string_view text, std::string_view caption)> show_warning;
};

class UninstallFlow {
 public:
  UninstallFlow(std::string log_path, UninstallFlowEffects effects);

  // A click, key or assistive program on `region` of the current page, or
  // (nothing) a click beside every region.
  ui::WindowAction activate(std::optional<renderer::RegionKind> region);
  // Alt+F4 or the taskbar: the close button, which does nothing while
  // something is being removed.
  ui::WindowAction close_request();
  // The workers' messages; Redraw only when what is shown changed.
  ui::WindowAction tick();
  ui::WindowAction point_at(std::optional<renderer::RegionKind> region);

  const renderer::UninstallSceneState& scene_state() const { return state_; }
  // Whether the close button does nothing now.
  bool removing() const { return worker_.has_value(); }
  // How the run ended once the window closes: nothing done
  // (kUninstallDeclinedText), the failure, or success.
  const base::Status& outcome() const { return outcome_; }

 private:
  ui::WindowAction start(base::Result<base::Receiver<UninstallMessage>> worker);
  ui::WindowAction finished(UninstallFinished end);

  std::string log_path_;
  UninstallFlowEffects effects_;
  renderer::UninstallSceneState state_{.page = renderer::UninstallPage::Confirm};
  std::optional<base::Receiver<UninstallMessage>> worker_;
  std::vector<std::string> kept_game_directories_;
  base::Status outcome_;
};

}  // namespace velmor::app
