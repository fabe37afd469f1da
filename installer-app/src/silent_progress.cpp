#include "installer-app/silent_progress.hpp"

#include "installer-app/install_location.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

namespace {

constexpr std::string_view kDisconnected = "installer worker disconnected";
constexpr std::string_view kClosedEarly = "installer window closed before the installation finished";
constexpr auto kPage = renderer::Page::Installing;

// Blocks until the worker's outcome arrives (or the worker is gone).
InstallStatus await_outcome(base::Receiver<WorkerMessage>& messages) {
  for (;;) {
    auto message = messages.recv();
    if (!message) return platform::refused(std::string(kDisconnected));
    if (auto* ended = std::get_if<InstallStatus>(&*message)) return std::move(*ended);
  }
}

}  // namespace

SilentProgress::SilentProgress(const platform::InstallProgress& first, std::string install_directory,
                               std::shared_ptr<std::atomic<bool>> cancel)
    : current_(first),
      status_(progress_status_text(first)),
      directory_(displayed_directory(std::move(install_directory))),
      cancel_(std::move(cancel)) {
  // The first event has already been taken from the channel, so update() will not deliver it to
  // the cancel state.
  cancel_.observe(first);
}

void SilentProgress::update(const platform::InstallProgress& event) {
  // After a cancel is accepted, later events change nothing: the cancelling status stays and the
  // percentage stands still until the outcome arrives.
  if (cancelling()) return;
  current_ = event;
  status_ = progress_status_text(event);
  cancel_.observe(event);
}

bool SilentProgress::request_cancel(const AskQuestion& ask) {
  if (!cancel_.request(ask)) return false;
  status_ = kCancellingStatus;
  return true;
}

std::uint8_t SilentProgress::percentage() const { return progress_percentage(current_); }

SilentProgressScene::SilentProgressScene(SilentProgress progress, base::Receiver<WorkerMessage>& messages,
                                         const SilentInstallSettings& settings, const SilentWindowEffects& effects,
                                         renderer::TextDrawer& text, std::optional<InstallStatus>& outcome)
    : progress_(std::move(progress)),
      messages_(messages),
      settings_(settings),
      effects_(effects),
      text_(text),
      outcome_(outcome),
      start_(effects.now()) {}

renderer::SetupSceneState SilentProgressScene::scene_state() const {
  renderer::SetupSceneState state;
  state.page = kPage;
  state.progress = progress_.percentage();
  state.frame_index = frame_;
  return state;
}

renderer::SetupSceneTexts SilentProgressScene::scene_texts() const {
  renderer::SetupSceneTexts texts;
  texts.status_line = progress_.status_text();
  texts.install_path = progress_.install_directory();
  texts.version_text = "v" + settings_.version;
  return texts;
}

std::expected<void, ui::UiError> SilentProgressScene::render(renderer::Surface& frame) {
  auto drawn = renderer::render_setup_frame(frame, settings_.skin, scene_state(), scene_texts(), text_);
  if (!drawn) return std::unexpected(ui::UiError::controller(drawn.error()));
  // Remembers what is now on screen for on_tick to compare with. A failed render returns earlier
  // and leaves the previous record in place.
  drawn_ = std::tuple(frame_, progress_.percentage(), progress_.status_text());
  return {};
}

ui::WindowAction SilentProgressScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  const auto region = renderer::region_at(renderer::setup_regions(kPage), x, y);
  return region ? on_activate(*region) : ui::WindowAction::Nothing;
}

ui::WindowAction SilentProgressScene::on_activate(renderer::RegionKind region) {
  return region == renderer::RegionKind::Close ? ask_to_cancel() : ui::WindowAction::Nothing;
}

ui::AccessiblePage SilentProgressScene::accessible_page() const {
  auto page = ui::setup_accessible_page(scene_state(), scene_texts());
  // Assistive tools see the close button as unavailable while a cancel would not be allowed.
  if (!progress_.close_allowed()) ui::make_unavailable(page, renderer::RegionKind::Close);
  return page;
}

bool SilentProgressScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::setup_drags_window(kPage, x, y);
}

ui::WindowAction SilentProgressScene::on_tick() {
  for (;;) {
    std::optional<WorkerMessage> message;
    const auto got = messages_.try_recv(message);
    if (got == base::TryRecv::Empty) break;
    if (got == base::TryRecv::Disconnected) {
      if (!outcome_) outcome_ = platform::refused(std::string(kDisconnected));
      return ui::WindowAction::Close;
    }
    if (auto* ended = std::get_if<InstallStatus>(&*message)) {
      outcome_ = std::move(*ended);
      return ui::WindowAction::Close;
    }
    progress_.update(std::get<platform::InstallProgress>(*message));
  }
  if (auto frame = renderer::current_frame_index(settings_.skin, kPage, start_, effects_.now())) frame_ = *frame;
  if (std::tuple(frame_, progress_.percentage(), progress_.status_text()) != drawn_) return ui::WindowAction::Redraw;
  return ui::WindowAction::Nothing;
}

ui::WindowAction SilentProgressScene::ask_to_cancel() {
  return progress_.request_cancel(effects_.ask) ? ui::WindowAction::Redraw : ui::WindowAction::Nothing;
}

InstallStatus follow_silent_install(base::Receiver<WorkerMessage>& messages, std::shared_ptr<std::atomic<bool>> cancel,
                                    std::string install_directory, const SilentInstallSettings& settings,
                                    const SilentWindowEffects& effects, renderer::TextDrawer& text) {
  // Unattended: nobody to show a window to; the worker's end is the run's.
  if (!effects.run_window) return await_outcome(messages);
  // No window until the install has to wait for something.
  std::optional<platform::InstallProgress> first;
  while (!first) {
    auto message = messages.recv();
    if (!message) return platform::refused(std::string(kDisconnected));
    if (auto* ended = std::get_if<InstallStatus>(&*message)) return std::move(*ended);
    const auto& event = std::get<platform::InstallProgress>(*message);
    if (event.wait) first = event;
  }

  std::optional<InstallStatus> outcome;
  const auto shown = effects.run_window(std::make_unique<SilentProgressScene>(
      SilentProgress(*first, std::move(install_directory), cancel), messages, settings, effects, text, outcome));
  if (outcome) return std::move(*outcome);
  // The window is gone but the worker may still be writing program files:
  // ask it to stop where it still may, and wait for it, so that neither the
  // lock nor the process ends under it.
  cancel->store(true);
  auto ended = await_outcome(messages);
  if (!shown) effects.log("progress window failed: " + shown.error().text());
  // The cancel was the window's doing, not the user's: a deployment script
  // must not read it as a user's cancel. A worker that finished or failed on
  // its own before it saw the request keeps its own end.
  if (!ended && ended.error().cancelled()) {
    ended.error().kind = platform::InstallErrorKind::Other;
    ended.error().text = shown ? std::string(kClosedEarly) : shown.error().text();
  }
  return ended;
}

}  // namespace velmor::app
