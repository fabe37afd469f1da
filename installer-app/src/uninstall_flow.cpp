#include "installer-app/uninstall_flow.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include "installer-app/failure_report.hpp"
#include "installer-app/uninstall_outcome.hpp"

namespace velmor::app {

using renderer::RegionKind;
using renderer::UninstallPage;
using ui::WindowAction;

base::Result<base::Receiver<UninstallMessage>> start_uninstall_worker(UninstallRun run) {
  auto [sender, receiver] = base::make_channel<UninstallMessage>();
  try {
    std::thread([run = std::move(run), sender = std::move(sender)]() mutable {
      const auto progress = [&](unsigned percent) { sender.send(UninstallProgress{percent}); };
      sender.send(run(progress));
    }).detach();
  } catch (const std::system_error&) {
    return base::fail("failed to spawn thread");
  }
  return std::move(receiver);
}

UninstallFlow::UninstallFlow(std::string log_path, UninstallFlowEffects effects)
    : log_path_(std::move(log_path)),
      effects_(std::move(effects)),
      outcome_(base::fail(std::string(kUninstallDeclinedText))) {}

WindowAction UninstallFlow::activate(std::optional<RegionKind> region) {
  const auto regions = renderer::uninstall_regions(state_.page);
  if (!region || std::ranges::find(regions, *region, &renderer::HitRegion::kind) == regions.end()) {
    return WindowAction::Nothing;
  }
  if (removing()) return *region == RegionKind::Minimise ? WindowAction::Minimise : WindowAction::Nothing;
  switch (*region) {
    case RegionKind::Close:
      return WindowAction::Close;
    case RegionKind::Minimise:
      return WindowAction::Minimise;
    case RegionKind::KeepButton:
      return state_.page == UninstallPage::Confirm ? WindowAction::Close : WindowAction::Nothing;
    case RegionKind::DeleteGameFiles:
      state_.delete_game_files = !state_.delete_game_files;
      return WindowAction::Redraw;
    case RegionKind::PrimaryButton:
      if (state_.page == UninstallPage::Confirm) {
        state_.page = UninstallPage::Uninstalling;
        state_.progress = 0;
        return start(effects_.start_uninstall());
      }
      if (state_.delete_game_files && !kept_game_directories_.empty()) {
        return start(effects_.start_game_removal(std::move(kept_game_directories_)));
      }
      return WindowAction::Close;
    default:
      return WindowAction::Nothing;
  }
}

WindowAction UninstallFlow::start(base::Result<base::Receiver<UninstallMessage>> worker) {
  if (!worker) return finished({base::fail(worker.error()), {}});
  worker_ = std::move(*worker);
  return WindowAction::Redraw;
}

WindowAction UninstallFlow::close_request() { return removing() ? WindowAction::Nothing : WindowAction::Close; }

WindowAction UninstallFlow::tick() {
  if (!worker_) return WindowAction::Nothing;
  auto action = WindowAction::Nothing;
  for (;;) {
    std::optional<UninstallMessage> message;
    const auto got = worker_->try_recv(message);
    if (got == base::TryRecv::Empty) return action;
    if (got == base::TryRecv::Disconnected) {
      worker_.reset();
      return finished({base::fail("the uninstall worker ended without its outcome"), {}});
    }
    if (const auto* progress = std::get_if<UninstallProgress>(&*message)) {
      const auto percent = static_cast<std::uint8_t>(std::min(progress->percent, 100u));
      if (percent != state_.progress && state_.page == UninstallPage::Uninstalling) {
        state_.progress = percent;
        action = WindowAction::Redraw;
      }
      continue;
    }
    worker_.reset();
    return finished(std::move(std::get<UninstallFinished>(*message)));
  }
}

WindowAction UninstallFlow::finished(UninstallFinished end) {
  outcome_ = std::move(end.outcome);
  if (!outcome_) {
    (void)effects_.show_warning(uninstall_failure_report(outcome_.error(), log_path_), kUninstallFailureCaption);
    return WindowAction::Close;
  }
  if (state_.page == UninstallPage::Complete) return WindowAction::Close;  // the game files are gone too
  kept_game_directories_ = std::move(end.kept_game_directories);
  state_.page = UninstallPage::Complete;
  state_.progress = 100;
  state_.under_pointer.reset();
  return WindowAction::Redraw;
}

WindowAction UninstallFlow::point_at(std::optional<RegionKind> region) {
  if (region == state_.under_pointer) return WindowAction::Nothing;
  state_.under_pointer = region;
  return WindowAction::Redraw;
}

}  // namespace velmor::app
