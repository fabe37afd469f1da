// Keys and assistive programs reach the setup controller through the entry
// a click uses: the same rules, the same questions.
#include "installer-windows-ui/keyboard_focus.hpp"
#include "setup_controller_fixture.hpp"

namespace velmor::app::setup_testing {
namespace {

using ui::Key;

class SetupKeyboardTest : public SetupControllerTest {
 protected:
  // A key as the window hands it over: the focus decides, the controller acts.
  WindowAction key(Key k) {
    const auto target = focus_.on_key(k, controller_->accessible_page());
    return target ? controller_->on_activate(*target) : WindowAction::Nothing;
  }
  ui::KeyboardFocus focus_;
};

// Catches a key path that skips the consent rule or installs without the
// controller's request.
TEST_F(SetupKeyboardTest, TabToConsentSpaceEnterInstalls) {
  auto& c = make();
  EXPECT_EQ(key(Key::Enter), WindowAction::Nothing);  // the consent question, answered No
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_TRUE(requests_.empty());
  for (int i = 0; i < 3; ++i) key(Key::Tab);
  EXPECT_EQ(focus_.focused(), RegionKind::Consent);
  EXPECT_EQ(key(Key::Space), WindowAction::Redraw);
  EXPECT_TRUE(c.privacy_agreed());
  const auto ticked = c.accessible_page();
  EXPECT_TRUE(ui::find_element(ticked, RegionKind::Consent)->checked);
  EXPECT_EQ(key(Key::Enter), WindowAction::Redraw);
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(c.page(), Page::Installing);
}

// Catches an activation of a region the page does not show (a stale one
// from an assistive program) and Escape bypassing the close rules.
TEST_F(SetupKeyboardTest, ActivationsFollowThePageAndItsCloseRules) {
  auto& c = make();
  EXPECT_EQ(c.on_activate(RegionKind::AutoStart), WindowAction::Nothing);  // a custom page box
  EXPECT_FALSE(c.startup());
  EXPECT_EQ(c.on_activate(RegionKind::ProgressBar), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(static_cast<RegionKind>(200)), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);

  start_install();
  progress(InstallPhase::Writing);
  c.on_tick();
  const auto page = c.accessible_page();
  const auto* close = ui::find_element(page, RegionKind::Close);
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->unavailable);
  EXPECT_EQ(key(Key::Escape), WindowAction::Nothing);
  EXPECT_EQ(c.on_activate(RegionKind::Close), WindowAction::Nothing);
  EXPECT_EQ(exit_questions_, 0);
}

TEST_F(SetupKeyboardTest, EscapeAsksTheCancelQuestionWhileACancelIsPossible) {
  auto& c = make();
  start_install();
  progress(InstallPhase::StoppingProcesses, true);
  c.on_tick();
  const auto page = c.accessible_page();
  EXPECT_FALSE(ui::find_element(page, RegionKind::Close)->unavailable);
  EXPECT_EQ(key(Key::Escape), WindowAction::Redraw);
  EXPECT_EQ(exit_questions_, 1);
  EXPECT_TRUE(c.cancelling());
}

}  // namespace
}  // namespace velmor::app::setup_testing
