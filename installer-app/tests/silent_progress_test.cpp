// The silent install's progress window without a window: its state, the
// scene over the worker's messages with the question and the clock faked,
// and the outcome whatever the window did.
#include "installer-app/silent_progress.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-windows-ui/keyboard_focus.hpp"

namespace velmor::app {
namespace {

using platform::InstallErrorKind;
using platform::InstallPhase;
using platform::InstallProgress;
using platform::WaitStatus;
using ui::WindowAction;

const WaitStatus kWaiting{WaitStatus::Kind::ClientHandoffExit, {}, {}, 4};

// The phase and the wait are set apart, so a test can have Writing with a wait, where cancelling
// is still possible, and Writing without one, where it is not.
InstallProgress event(InstallPhase phase, bool waiting = false, std::uint64_t done = 10) {
  return {phase, done, 100, waiting ? std::optional(kWaiting) : std::nullopt};
}

InstallStatus failed(InstallErrorKind kind, std::string text) {
  return std::unexpected(platform::InstallError{InstallPhase::Writing, kind, std::move(text)});
}

// Records the status lines drawn.
class StatusLines : public renderer::TextDrawer {
 public:
  // Leaves the surface alone and copies each text, since the span is only lent for the call. Lines
  // add up over frames, so a search finds text from any frame drawn so far.
  base::Status draw(renderer::Surface&, std::span<const renderer::TextItem> items) override {
    for (const auto& item : items) drawn.push_back(item.text);
    return {};
  }
  std::vector<std::string> drawn;
};

TEST(SilentProgress, StatusCloseButtonAndCancelling) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  const auto yes = [](std::string_view) -> base::Result<bool> { return true; };
  SilentProgress p(event(InstallPhase::StoppingProcesses, true, 0), "D:\\Velmor", flag);
  EXPECT_EQ(p.install_directory(), "D:\\Velmor\\");
  EXPECT_EQ(p.status_text(), platform::wait_status_text(kWaiting));
  EXPECT_TRUE(p.close_allowed());

  p.update({InstallPhase::Writing, 50, 100, std::nullopt});
  EXPECT_EQ(p.status_text(), "正在写入程序文件...");
  EXPECT_EQ(p.percentage(), 53);
  EXPECT_FALSE(p.close_allowed());  // files are changing: too late to cancel
  EXPECT_FALSE(p.request_cancel(yes));
  EXPECT_FALSE(flag->load());

  p.update(event(InstallPhase::Preparing));
  EXPECT_TRUE(p.close_allowed());
  EXPECT_TRUE(p.request_cancel(yes));
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(p.status_text(), "正在取消安装...");
  EXPECT_FALSE(p.close_allowed());
  p.update(event(InstallPhase::StoppingProcesses, true));
  EXPECT_EQ(p.status_text(), "正在取消安装...");  // drained, not shown
}

class SilentProgressSceneTest : public ::testing::Test {
 protected:
  SilentProgressSceneTest() {
    // The lambdas read answer_ and now_ when called, not when set, so a test can change either
    // while a scene is open.
    effects_.ask = [this](std::string_view question) {
      questions_.emplace_back(question);
      return answer_;
    };
    effects_.now = [this] { return now_; };
    effects_.log = [this](std::string_view line) { log_.emplace_back(line); };
  }

  // Replaces any earlier scene, which ends references to it. The channel, the cancel flag and
  // outcome_ carry over, so a test that opens several scenes must reset what it compares.
  SilentProgressScene& open(const InstallProgress& first) {
    scene_.emplace(SilentProgress(first, "D:\\Velmor", cancel_), receiver_, settings_, effects_, text_, outcome_);
    return *scene_;
  }
  WindowAction click(renderer::RegionKind kind) {
    // Aims at the centre of the region in the renderer's own layout, so the tests hold no button
    // coordinates. A region that is not there fails the test and clicks nothing.
    for (const auto& r : renderer::setup_regions(renderer::Page::Installing)) {
      if (r.kind == kind) return scene_->on_left_button_up(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind);
    return WindowAction::Nothing;
  }
  // Draws a frame: what a tick compares with.
  void draw() {
    // ASSERT_TRUE needs a function returning void, and a failure leaves only this helper, not the
    // test that called it.
    renderer::Surface frame;
    ASSERT_TRUE(scene_->render(frame));
  }

  std::pair<base::Sender<WorkerMessage>, base::Receiver<WorkerMessage>> channel_ = base::make_channel<WorkerMessage>();
  std::optional<base::Sender<WorkerMessage>> sender_{std::move(channel_.first)};
  base::Receiver<WorkerMessage>& receiver_ = channel_.second;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  SilentInstallSettings settings_{"维尔莫安装程序", "default", "6.0.2"};
  SilentWindowEffects effects_;
  StatusLines text_;
  std::optional<InstallStatus> outcome_;
  std::optional<SilentProgressScene> scene_;
  std::chrono::steady_clock::time_point now_{};
  base::Result<bool> answer_ = true;
  std::vector<std::string> questions_;
  std::vector<std::string> log_;
};

// The close button, Escape and a close request ask only while a cancel can
// still leave the installation as it was, and start the cancel only on Yes.
TEST_F(SilentProgressSceneTest, CancelAskedWhereItIsPossible) {
  enum class Via { CloseButton, CloseRequest, Escape, Elsewhere };
  const struct {
    std::string name;
    InstallProgress shown;
    Via via;
    base::Result<bool> answer;
    bool asks;
    bool cancels;
  } cases[] = {
      {"waiting, Yes", event(InstallPhase::Writing, true), Via::CloseButton, true, true, true},
      {"waiting, Alt+F4, Yes", event(InstallPhase::StoppingProcesses, true), Via::CloseRequest, true, true, true},
      {"verifying, Yes", event(InstallPhase::Preparing), Via::CloseButton, true, true, true},
      {"waiting, No", event(InstallPhase::Writing, true), Via::CloseButton, false, true, false},
      {"the question fails", event(InstallPhase::Writing, true), Via::CloseRequest, base::fail("MessageBoxW failed"),
       true, false},
      {"writing", event(InstallPhase::Writing), Via::CloseButton, true, false, false},
      {"registering, Alt+F4", event(InstallPhase::Registering), Via::CloseRequest, true, false, false},
      {"a click beside the button", event(InstallPhase::Writing, true), Via::Elsewhere, true, false, false},
      {"waiting, Escape, Yes", event(InstallPhase::Writing, true), Via::Escape, true, true, true},
      {"writing, Escape", event(InstallPhase::Writing), Via::Escape, true, false, false},
  };
  // The cases share one fixture, so the questions, the flag and the answer are set afresh each
  // time; a flag left true by one case would spoil the next.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    questions_.clear();
    cancel_->store(false);
    answer_ = k.answer;
    // The scene starts in a wait that can be cancelled and gets the case's progress through the
    // channel. The writing cases therefore also show that an update takes the right to cancel
    // away.
    auto& scene = open(event(InstallPhase::StoppingProcesses, true));
    sender_->send(k.shown);
    scene.on_tick();
    // Escape takes two steps, as a key press would: the focus code looks for a target on the
    // accessible page, then the scene activates it. Having no target counts as doing nothing.
    const auto escape = [&scene] {
      const auto target = ui::KeyboardFocus().on_key(ui::Key::Escape, scene.accessible_page());
      return target ? scene.on_activate(*target) : WindowAction::Nothing;
    };
    const auto action = k.via == Via::CloseButton    ? click(renderer::RegionKind::Close)
                        : k.via == Via::CloseRequest ? scene.on_close_request()
                        : k.via == Via::Escape       ? escape()
                                                     : scene.on_left_button_up(2, 290);
    // Comparing the whole list checks the wording and the count together: one question or none.
    EXPECT_EQ(questions_, k.asks ? std::vector<std::string>{"正在安装，确定退出？"} : std::vector<std::string>{});
    // A cancel redraws and does not close: the window stays until the worker reports its end.
    EXPECT_EQ(action, k.cancels ? WindowAction::Redraw : WindowAction::Nothing);
    EXPECT_EQ(cancel_->load(), k.cancels);
    EXPECT_EQ(scene.progress().cancelling(), k.cancels);
    EXPECT_EQ(scene.progress().status_text() == "正在取消安装...", k.cancels);
    // Never asked twice: a cancel once begun is not asked about again.
    if (k.cancels) {
      EXPECT_EQ(scene.on_close_request(), WindowAction::Nothing);
      EXPECT_EQ(questions_.size(), 1u);
    }
    // Asking the worker to stop is not yet an outcome, so none may be recorded here.
    EXPECT_FALSE(outcome_);
  }
}

// Every tick takes all the messages waiting: the last event shows, the
// outcome closes the window, and a worker gone without one is a failure.
TEST_F(SilentProgressSceneTest, TicksDrainTheWorkersMessages) {
  auto& scene = open(event(InstallPhase::StoppingProcesses, true));
  sender_->send(event(InstallPhase::Writing, false, 50));
  sender_->send(event(InstallPhase::Registering));
  EXPECT_EQ(scene.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(scene.progress().status_text(), "正在创建快捷方式...");
  EXPECT_EQ(scene.progress().percentage(), 97);
  draw();
  EXPECT_NE(std::find(text_.drawn.begin(), text_.drawn.end(), "正在创建快捷方式..."), text_.drawn.end());
  EXPECT_NE(std::find(text_.drawn.begin(), text_.drawn.end(), "v6.0.2"), text_.drawn.end());
  EXPECT_EQ(scene.on_tick(), WindowAction::Nothing);  // nothing new since drawn

  sender_->send(InstallStatus{});
  sender_->send(event(InstallPhase::Completed));
  EXPECT_EQ(scene.on_tick(), WindowAction::Close);
  ASSERT_TRUE(outcome_);
  EXPECT_TRUE(*outcome_);
  // The worker's end after its outcome keeps the outcome.
  sender_.reset();
  EXPECT_EQ(scene.on_tick(), WindowAction::Close);
  EXPECT_TRUE(*outcome_);

  outcome_.reset();
  EXPECT_EQ(scene.on_tick(), WindowAction::Close);
  ASSERT_TRUE(outcome_);
  ASSERT_FALSE(*outcome_);
  EXPECT_EQ(outcome_->error().text, "installer worker disconnected");
}

// The background moves with the injected clock, frame by frame.
TEST_F(SilentProgressSceneTest, TheAnimationFollowsTheClock) {
  auto& scene = open(event(InstallPhase::StoppingProcesses, true));
  // The tick and the draw fix the frame at time zero, which the later ticks are measured against.
  scene.on_tick();
  draw();
  EXPECT_EQ(scene.on_tick(), WindowAction::Nothing);
  now_ += renderer::kFramePeriod / 2;
  EXPECT_EQ(scene.on_tick(), WindowAction::Nothing);
  // The clock now stands one and a half periods past the drawn frame. Half a period gave no new
  // frame; this passes the first whole one.
  now_ += renderer::kFramePeriod;
  EXPECT_EQ(scene.on_tick(), WindowAction::Redraw);
}

// What a test compares: the kind (cancelled, other, failed) and the text.
std::string described(const InstallStatus& outcome) {
  if (outcome) return "installed";
  const auto& e = outcome.error();
  return (e.cancelled() ? "cancelled: " : "failed: ") + e.text;
}

// The whole follow: no window until a wait; then whatever the window did,
// the worker's own end. A window gone without the outcome replaces only the
// cancel it caused: by its own error when it failed (which is logged), else
// by the early close, never by the user's cancel.
TEST_F(SilentProgressSceneTest, TheOutcomeWhateverTheWindowDid) {
  enum class Window { None, SeesTheEnd, ClosesWithoutIt, Fails };
  const auto waiting = event(InstallPhase::Writing, true);
  const auto cancelled = failed(InstallErrorKind::Cancelled, "安装已取消");
  const auto denied = failed(InstallErrorKind::Other, "Access is denied. (os error 5)");
  const auto broken = ui::UiError::windows("Invalid window handle. (os error 1400)");
  const std::string gone = "failed: installer worker disconnected";
  const struct {
    std::string name;
    std::vector<WorkerMessage> before;  // sent before the follow starts
    Window window;
    std::optional<InstallStatus> end;  // sent while the window shows; nothing: the worker goes
    std::string expected;
  } cases[] = {
      {"done before any wait", {event(InstallPhase::Writing), InstallStatus{}}, Window::None, {}, "installed"},
      {"failed before any wait", {failed(InstallErrorKind::Other, "bad")}, Window::None, {}, "failed: bad"},
      {"gone before any wait", {}, Window::None, {}, gone},
      {"seen by the window", {waiting}, Window::SeesTheEnd, InstallStatus{}, "installed"},
      {"closed without it, worker cancelled",
       {waiting},
       Window::ClosesWithoutIt,
       cancelled,
       "failed: installer window closed before the installation finished"},
      {"closed without it, worker done", {waiting}, Window::ClosesWithoutIt, InstallStatus{}, "installed"},
      {"closed without it, worker failed",
       {waiting},
       Window::ClosesWithoutIt,
       denied,
       "failed: Access is denied. (os error 5)"},
      {"window failed, worker cancelled", {waiting}, Window::Fails, cancelled, "failed: " + broken.text()},
      {"window failed after the last file", {waiting}, Window::Fails, InstallStatus{}, "installed"},
      {"window failed, worker failed", {waiting}, Window::Fails, denied, "failed: Access is denied. (os error 5)"},
      {"window failed, worker gone", {waiting}, Window::Fails, std::nullopt, gone},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto [sender, receiver] = base::make_channel<WorkerMessage>();
    auto worker = std::optional(std::move(sender));
    for (const auto& message : k.before) worker->send(message);
    if (k.before.empty()) worker.reset();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    log_.clear();
    bool opened = false;
    effects_.run_window = [&](std::unique_ptr<ui::Scene> scene) -> std::expected<void, ui::UiError> {
      opened = true;
      EXPECT_FALSE(cancel->load());
      if (k.end) {
        worker->send(*k.end);
      } else {
        worker.reset();
      }
      if (k.window == Window::SeesTheEnd) {
        EXPECT_EQ(scene->on_tick(), WindowAction::Close);
      }
      if (k.window == Window::Fails) return std::unexpected(broken);
      return {};
    };
    const auto outcome = follow_silent_install(receiver, cancel, "D:\\Velmor", settings_, effects_, text_);
    EXPECT_EQ(described(outcome), k.expected);
    EXPECT_EQ(opened, k.window != Window::None);
    // Asked to stop once the window has gone without the outcome.
    EXPECT_EQ(cancel->load(), k.window == Window::ClosesWithoutIt || k.window == Window::Fails);
    EXPECT_EQ(log_, k.window == Window::Fails ? std::vector<std::string>{"progress window failed: " + broken.text()}
                                              : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace velmor::app
