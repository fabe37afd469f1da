// The setup window's scene over the flow: pointer, keys and assistive
// programs reach the flow through the same entry, its fatal errors fail the
// render, and a tick redraws only when the flow or the animation moved.
#include "installer-app/setup_window_scene.hpp"
#include "installer-windows-ui/keyboard_focus.hpp"
#include "setup_flow_fixture.hpp"
#include "velmor-test/no_text.hpp"

namespace velmor::app::setup_testing {
namespace {

using ui::Key;

class SetupSceneTest : public SetupFlowTest {
 protected:
  // The scene over a fresh flow of `mode`.
  SetupWindowScene& open(SetupMode mode = SetupMode::LocalPayload) {
    scene_.reset();
    make("C:\\Program Files\\Velmor", mode);
    scene_.emplace(*flow_, "default", text_, [this] { return now_; });
    return *scene_;
  }
  // A key as the window hands it over: the focus decides, the scene forwards.
  WindowAction key(Key k) {
    const auto target = focus_.on_key(k, scene_->accessible_page());
    return target ? scene_->on_activate(*target) : WindowAction::Nothing;
  }
  // A press at the centre of a region of the current page.
  WindowAction press(RegionKind kind) {
    for (const auto& r : renderer::setup_regions(flow_->page())) {
      if (r.kind == kind) return scene_->on_left_button_up(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind) << " on this page";
    return WindowAction::Nothing;
  }
  std::expected<renderer::Surface, ui::UiError> rendered() {
    renderer::Surface frame;
    if (auto drawn = scene_->render(frame); !drawn) return std::unexpected(drawn.error());
    return frame;
  }

  test_support::NoText text_;
  ui::KeyboardFocus focus_;
  std::optional<SetupWindowScene> scene_;
};

TEST_F(SetupSceneTest, RendersEveryPageFromTheFlowsState) {
  open();
  ASSERT_TRUE(rendered());
  EXPECT_EQ(press(RegionKind::CustomToggle), WindowAction::Redraw);
  const auto custom = rendered();
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->height, 422u);
  EXPECT_EQ(press(RegionKind::AutoStart), WindowAction::Redraw);
  EXPECT_TRUE(scene_->scene_state().auto_start);
  consent_answer_ = true;
  EXPECT_EQ(press(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(scene_->scene_state().page, Page::Installing);
  ASSERT_TRUE(rendered());
  EXPECT_EQ(flow_->scene_texts().install_path, "C:\\Program Files\\Velmor\\");
  EXPECT_EQ(flow_->scene_texts().version_text, "v6.0.2");
  send(InstallStatus{});
  EXPECT_EQ(scene_->on_tick(), WindowAction::Redraw);
  EXPECT_EQ(scene_->scene_state().progress, 100);
  ASSERT_TRUE(rendered());
}

// Catches a fatal error that is drawn over instead of ending the run, and a
// worker's spawn failure reported as a failure of the window.
TEST_F(SetupSceneTest, AFatalErrorFailsTheNextRender) {
  const struct {
    std::string name;
    std::function<void()> arrange;
    std::string text;
  } cases[] = {
      {"picker",
       [this] {
         press(RegionKind::CustomToggle);
         picked_ = base::fail("IFileOpenDialog::Show failed");
         EXPECT_EQ(press(RegionKind::Browse), WindowAction::Redraw);
       },
       "window controller failed: IFileOpenDialog::Show failed"},
      {"install worker",
       [this] {
         worker_start_ = base::fail("failed to spawn thread");
         ASSERT_TRUE(rendered());
         consent_answer_ = true;
         EXPECT_EQ(press(RegionKind::PrimaryButton), WindowAction::Redraw);
       },
       "failed to spawn thread"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    picked_ = std::optional<fs::path>();
    worker_start_ = {};
    open();
    k.arrange();
    EXPECT_EQ(scene_->on_tick(), WindowAction::Redraw);
    const auto frame = rendered();
    ASSERT_FALSE(frame);
    EXPECT_EQ(frame.error().text(), k.text);
  }
  // A download worker that cannot start ends the run as the window opens.
  worker_start_ = base::fail("failed to spawn thread");
  open(SetupMode::OnlineInstaller);
  EXPECT_EQ(scene_->on_tick(), WindowAction::Redraw);
  const auto frame = rendered();
  ASSERT_FALSE(frame);
  EXPECT_EQ(frame.error().text(), "failed to spawn thread");
}

// Catches a scene that redraws on every tick, or misses the animation.
TEST_F(SetupSceneTest, ATickRedrawsOnlyWhenSomethingMoved) {
  open();
  EXPECT_EQ(scene_->on_tick(), WindowAction::Nothing);
  const auto frame = scene_->scene_state().frame_index;
  now_ += std::chrono::milliseconds(100);
  EXPECT_EQ(scene_->on_tick(), WindowAction::Redraw);
  EXPECT_NE(scene_->scene_state().frame_index, frame);
  EXPECT_EQ(scene_->on_tick(), WindowAction::Nothing);
  // A press beside every region shows a waiting box first.
  free_ = 1000 * kMiB;
  consent_answer_ = true;
  press(RegionKind::PrimaryButton);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(scene_->on_left_button_up(2, 290), WindowAction::Nothing);
  EXPECT_EQ(boxes_.size(), 1u);
}

// Catches a key path that skips the consent rule or installs without the
// flow's request.
TEST_F(SetupSceneTest, TabToConsentSpaceEnterInstalls) {
  open();
  EXPECT_EQ(key(Key::Enter), WindowAction::Nothing);  // the consent question, answered No
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_TRUE(requests_.empty());
  for (int i = 0; i < 3; ++i) key(Key::Tab);
  EXPECT_EQ(focus_.focused(), RegionKind::Consent);
  EXPECT_EQ(key(Key::Space), WindowAction::Redraw);
  EXPECT_TRUE(flow_->privacy_agreed());
  const auto ticked = scene_->accessible_page();
  EXPECT_TRUE(ui::find_element(ticked, RegionKind::Consent)->checked);
  EXPECT_EQ(key(Key::Enter), WindowAction::Redraw);
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(flow_->page(), Page::Installing);
}

// Catches an activation of a region the page does not show (a stale one
// from an assistive program) and Escape bypassing the close rules.
TEST_F(SetupSceneTest, ActivationsFollowThePageAndItsCloseRules) {
  auto& c = open();
  EXPECT_EQ(c.on_activate(RegionKind::AutoStart), WindowAction::Nothing);  // a custom page box
  EXPECT_FALSE(flow_->startup());
  EXPECT_EQ(c.on_activate(RegionKind::ProgressBar), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(static_cast<RegionKind>(200)), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(flow_->page(), Page::Custom);

  start_install();
  progress(InstallPhase::Writing);
  c.on_tick();
  const auto page = c.accessible_page();
  const auto* close = ui::find_element(page, RegionKind::Close);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->unavailable);
  EXPECT_EQ(key(Key::Escape), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(RegionKind::Close), WindowAction::Nothing);
  EXPECT_EQ(c.on_close_request(), WindowAction::Nothing);
  EXPECT_EQ(exit_questions_, 0);
}

TEST_F(SetupSceneTest, EscapeAsksTheCancelQuestionWhileACancelIsPossible) {
  auto& c = open();
  start_install();
  progress(InstallPhase::StoppingProcesses, true);
  c.on_tick();
  const auto page = c.accessible_page();
  EXPECT_FALSE(ui::find_element(page, RegionKind::Close)->unavailable);
  EXPECT_EQ(key(Key::Escape), WindowAction::Redraw);
  EXPECT_EQ(exit_questions_, 1);
  EXPECT_TRUE(flow_->cancelling());
}

}  // namespace
}  // namespace velmor::app::setup_testing
