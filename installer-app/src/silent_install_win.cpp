#include <windows.h>

#include "installer-app/install_worker.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/setup_boxes.hpp"
#include "installer-app/silent_install.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/os_string.hpp"
#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-windows-ui/dialogs.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::app {

namespace {

constexpr std::string_view kDisconnected = "installer worker disconnected";
constexpr auto kPage = renderer::Page::Installing;

// The installing page of the setup scene, fed by the worker's messages on
// every tick.
class ProgressWindowScene : public ui::Scene {
 public:
  ProgressWindowScene(SilentProgress progress, base::Receiver<WorkerMessage>& messages,
                      std::shared_ptr<std::atomic<bool>> cancel, const SilentInstallSettings& settings,
                      std::optional<InstallOutcome>& outcome)
      : progress_(std::move(progress)),
        messages_(messages),
        cancel_(std::move(cancel)),
        settings_(settings),
        outcome_(outcome),
        start_(std::chrono::steady_clock::now()) {}

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override {
    renderer::SetupSceneState state;
    state.page = kPage;
    state.progress = progress_.percentage();
    state.frame_index = frame_;
    renderer::SetupSceneTexts texts;
    texts.status_line = progress_.status_text();
    texts.install_path = progress_.install_directory();
    texts.version_text = "v" + settings_.version;
    auto drawn = renderer::render_setup_frame(frame, settings_.skin, state, texts, text_);
    if (!drawn) return std::unexpected(ui::UiError::controller(drawn.error()));
    drawn_ = std::tuple(frame_, progress_.percentage(), progress_.status_text());
    return {};
  }

  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override {
    if (renderer::region_at(renderer::setup_regions(kPage), x, y) != renderer::RegionKind::Close) {
      return ui::WindowAction::Nothing;
    }
    return ask_to_cancel();
  }
  // Alt+F4 and the taskbar ask what the close button asks, and only when it may.
  ui::WindowAction on_close_request() override { return ask_to_cancel(); }
  bool on_left_button_down(std::int32_t x, std::int32_t y) override {
    return renderer::setup_drags_window(kPage, x, y);
  }
  bool wants_hand_cursor(std::int32_t, std::int32_t) override { return false; }
  ui::WindowAction on_pointer_move(std::int32_t, std::int32_t) override { return ui::WindowAction::Nothing; }
  ui::WindowAction on_pointer_leave() override { return ui::WindowAction::Nothing; }

  ui::WindowAction on_tick() override {
    for (;;) {
      std::optional<WorkerMessage> message;
      const auto got = messages_.try_recv(message);
      if (got == base::TryRecv::Empty) break;
      if (got == base::TryRecv::Disconnected) {
        if (!outcome_) outcome_ = platform::refused(std::string(kDisconnected));
        return ui::WindowAction::Close;
      }
      if (auto* ended = std::get_if<InstallOutcome>(&*message)) {
        outcome_ = std::move(*ended);
        return ui::WindowAction::Close;
      }
      progress_.update(std::get<platform::InstallProgress>(*message));
    }
    auto frame = renderer::current_frame_index(settings_.skin, kPage, start_);
    if (frame) frame_ = *frame;
    if (std::tuple(frame_, progress_.percentage(), progress_.status_text()) != drawn_) return ui::WindowAction::Redraw;
    return ui::WindowAction::Nothing;
  }

 private:
  ui::WindowAction ask_to_cancel() {
    if (!progress_.close_allowed()) return ui::WindowAction::Nothing;
    auto answer = ui::ask_confirmation_question(kExitQuestion);
    if (!answer || *answer != ui::Answer::Yes) return ui::WindowAction::Nothing;
    progress_.start_cancelling();
    cancel_->store(true);
    return ui::WindowAction::Redraw;
  }

  SilentProgress progress_;
  base::Receiver<WorkerMessage>& messages_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  const SilentInstallSettings& settings_;
  std::optional<InstallOutcome>& outcome_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t frame_ = 0;
  std::tuple<std::uint64_t, std::uint8_t, std::string> drawn_;
  ui::GdiTextDrawer text_;
};

// Blocks until the worker's outcome arrives (or the worker is gone).
InstallOutcome await_outcome(base::Receiver<WorkerMessage>& receiver) {
  for (;;) {
    auto message = receiver.recv();
    if (!message) return platform::refused(std::string(kDisconnected));
    if (auto* ended = std::get_if<InstallOutcome>(&*message)) return std::move(*ended);
  }
}

}  // namespace

InstallOutcome run_silent_install(platform::InstallRequest request, const SilentInstallSettings& settings) {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const auto directory = base::os_to_utf8_lossy(request.install_directory.native());
  auto started = start_install_worker(std::move(request), cancel, true);
  if (!started) return platform::refused(started.error());
  auto& receiver = *started;

  // No window until the install has to wait for something.
  std::optional<platform::InstallProgress> first;
  while (!first) {
    auto message = receiver.recv();
    if (!message) return platform::refused(std::string(kDisconnected));
    if (auto* ended = std::get_if<InstallOutcome>(&*message)) return std::move(*ended);
    const auto& event = std::get<platform::InstallProgress>(*message);
    if (event.wait) first = event;
  }

  std::optional<InstallOutcome> outcome;
  auto scene =
      std::make_unique<ProgressWindowScene>(SilentProgress(*first, directory), receiver, cancel, settings, outcome);
  const auto shown = ui::run_window(settings.title, std::move(scene));
  if (outcome) return std::move(*outcome);
  // The window is gone but the worker may still be writing program files:
  // ask it to stop where it still may, and wait for it, so that neither the
  // lock nor the process ends under it.
  cancel->store(true);
  auto ended = await_outcome(receiver);
  if (!shown) {
    append_log_line("progress window failed: " + shown.error().text());
    // The cancel was the window's doing, not the user's: the window's error is the failure.
    if (!ended && ended.error().cancelled()) {
      ended.error().kind = platform::InstallErrorKind::Other;
      ended.error().text = shown.error().text();
    }
  }
  return ended;
}

}  // namespace velmor::app
