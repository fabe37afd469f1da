// The development preview of the setup window: the pages and toggles of a
// skin, with nothing behind its buttons.
#include "installer-app/setup_preview.hpp"

#include <gtest/gtest.h>

#include "installer-presentation/environments.hpp"
#include "velmor-test/no_text.hpp"

namespace velmor::app {
namespace {

using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;

// Catches a preview that asks, installs or opens anything, or one that
// leaves the sample installation's texts.
TEST(SetupPreview, WalksThePagesAndAsksNothing) {
  test_support::NoText text;
  const auto configuration = presentation::load_active_configuration().value();
  SetupPreviewScene c(configuration, "lumora", text, [] { return std::chrono::steady_clock::time_point{}; });
  const auto click = [&](RegionKind kind) {
    for (const auto& r : renderer::setup_regions(c.scene_state().page)) {
      if (r.kind == kind) return c.on_left_button_up(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind);
    return WindowAction::Nothing;
  };
  EXPECT_EQ(c.scene_texts().disk_space_line, "所需空间：216MB 可用空间：216GB");
  EXPECT_EQ(c.scene_texts().install_path, "C:\\Program Files\\velmor\\");
  EXPECT_EQ(c.scene_texts().version_text, "v5.1.1");
  EXPECT_EQ(c.scene_texts().status_line, "正在安装维尔莫...");
  EXPECT_EQ(c.scene_state().auto_start, configuration.installer.auto_start_by_default);
  EXPECT_EQ(c.scene_state().desktop_shortcut, configuration.installer.create_desktop_shortcut_by_default);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Nothing);  // no consent, no question
  EXPECT_EQ(c.scene_state().page, Page::Welcome);
  EXPECT_EQ(click(RegionKind::PrivacyLink), WindowAction::Nothing);
  click(RegionKind::CustomToggle);
  EXPECT_EQ(c.scene_state().page, Page::Custom);
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Nothing);
  const bool startup = c.scene_state().auto_start;
  EXPECT_EQ(click(RegionKind::AutoStart), WindowAction::Redraw);
  EXPECT_NE(c.scene_state().auto_start, startup);
  EXPECT_EQ(c.on_activate(RegionKind::ProgressBar), WindowAction::Nothing);  // not on this page
  click(RegionKind::Consent);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(c.scene_state().page, Page::Installing);
  EXPECT_EQ(c.scene_state().progress, 50);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  renderer::Surface frame;
  ASSERT_TRUE(c.render(frame));
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
  EXPECT_EQ(c.on_close_request(), WindowAction::Close);
}

// An unknown skin fails the render instead of drawing nothing.
TEST(SetupPreview, AnUnknownSkinFailsTheRender) {
  test_support::NoText text;
  SetupPreviewScene c(presentation::load_active_configuration().value(), "purple", text,
                      [] { return std::chrono::steady_clock::time_point{}; });
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  renderer::Surface frame;
  const auto drawn = c.render(frame);
  ASSERT_FALSE(drawn);
  EXPECT_NE(drawn.error().text().find("window controller failed: "), std::string::npos);
}

}  // namespace
}  // namespace velmor::app
