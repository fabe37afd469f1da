/*
 * Drives the uninstaller's preview through clicks, pointer moves and activations, and checks the
 * action each returns and the state it leaves. Clicks are aimed at the renderer's own regions for
 * the page the preview is on, so they follow it from confirming to uninstalling. Activations name
 * a region directly and skip the hit test, so their own check against the page is tested apart.
 */
#include "installer-app/uninstall_preview.hpp"
#include "velmor-test/no_text.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using renderer::RegionKind;
using renderer::UninstallPage;
using ui::WindowAction;

renderer::Rect rect_of(UninstallPage page, RegionKind kind) {
  for (const auto& r : renderer::uninstall_regions(page)) {
    if (r.kind == kind) return r.rect;
  }
  ADD_FAILURE() << "no region " << static_cast<int>(kind);
  return {};
}

WindowAction click(UninstallPreview& p, RegionKind kind) {
  // The page is read at each click, so the same call finds the right button after the page has
  // changed.
  const auto r = rect_of(p.state().page, kind);
  return p.on_left_button_up(r.x + r.width / 2, r.y + r.height / 2);
}

TEST(UninstallPreview, PagesButtonsAndHover) {
  test_support::NoText text;
  UninstallPreview p(text);
  EXPECT_EQ(click(p, RegionKind::Minimise), WindowAction::Minimise);
  EXPECT_EQ(p.on_left_button_up(300, 300), WindowAction::Nothing);  // outside every region

  // The pointer over the uninstall button, then away from every region.
  const auto button = rect_of(UninstallPage::Confirm, RegionKind::PrimaryButton);
  EXPECT_EQ(p.on_pointer_move(button.x + 1, button.y + 1), WindowAction::Redraw);
  EXPECT_EQ(p.state().under_pointer, RegionKind::PrimaryButton);
  // Still inside the same button: a redraw is due only when the region under the pointer changes,
  // not on every move.
  EXPECT_EQ(p.on_pointer_move(button.x + 2, button.y + 2), WindowAction::Nothing);
  EXPECT_EQ(p.on_pointer_leave(), WindowAction::Redraw);
  EXPECT_EQ(p.state().under_pointer, std::nullopt);
  EXPECT_EQ(p.on_pointer_leave(), WindowAction::Nothing);

  EXPECT_EQ(click(p, RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(p.state().page, UninstallPage::Uninstalling);
  renderer::Surface frame;
  ASSERT_TRUE(p.render(frame));
  EXPECT_TRUE(p.on_left_button_down(300, 30));
  EXPECT_FALSE(p.on_left_button_down(300, 70));
  EXPECT_EQ(click(p, RegionKind::Close), WindowAction::Close);

  // A fresh preview, because the first has left the confirm page, where the keep button is.
  UninstallPreview keep(text);
  EXPECT_EQ(click(keep, RegionKind::KeepButton), WindowAction::Close);
}

// Catches a key or assistive activation acting on a region the page does
// not show (the game-files box outside the complete page).
TEST(UninstallPreview, ActivationsOnlyForThePagesRegions) {
  test_support::NoText text;
  UninstallPreview p(text);
  EXPECT_EQ(p.on_activate(RegionKind::DeleteGameFiles), WindowAction::Nothing);
  EXPECT_EQ(p.on_activate(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(p.state().page, UninstallPage::Uninstalling);
  // One accessible element for each region of the page, none missing or extra.
  EXPECT_EQ(p.accessible_page().elements.size(), renderer::uninstall_regions(UninstallPage::Uninstalling).size());
  // The keep button belonged to the page just left, so activating it now must not close the
  // window.
  EXPECT_EQ(p.on_activate(RegionKind::KeepButton), WindowAction::Nothing);
  EXPECT_FALSE(p.state().delete_game_files);
  EXPECT_EQ(p.on_activate(RegionKind::Close), WindowAction::Close);
}

}  // namespace
}  // namespace velmor::app
