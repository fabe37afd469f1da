/*
 * Checks how a scene made from a ready picture and a page answers the mouse. No window is opened:
 * the test calls the handlers directly with picture coordinates, and the page given at
 * construction decides where the buttons and drag band lie. The points sit in pairs on either side
 * of an edge.
 */
#include "installer-windows-ui/picture_scene.hpp"

#include <gtest/gtest.h>

namespace velmor::ui {
namespace {

TEST(PictureScene, ButtonsAndDragBands) {
  PictureScene setup(renderer::Surface::blank(522, 300), renderer::Page::Welcome);
  renderer::Surface frame;
  ASSERT_TRUE(setup.render(frame));
  EXPECT_EQ(frame.width, 522u);
  EXPECT_EQ(setup.on_left_button_up(492, 172), WindowAction::Close);
  EXPECT_EQ(setup.on_left_button_up(513, 193), WindowAction::Close);
  // One pixel right of the last hit, so column 513 is the last one of the close button.
  EXPECT_EQ(setup.on_left_button_up(514, 193), WindowAction::Nothing);
  EXPECT_EQ(setup.on_left_button_up(530, 10), WindowAction::Nothing);  // no minimise on a setup page
  EXPECT_TRUE(setup.on_left_button_down(300, 171));
  EXPECT_FALSE(setup.on_left_button_down(300, 172));
  // The custom page is taller; its close button sits where the others' does.
  PictureScene custom(renderer::Surface::blank(522, 422), renderer::Page::Custom);
  EXPECT_EQ(custom.on_left_button_up(500, 180), WindowAction::Close);
  EXPECT_EQ(custom.on_left_button_up(400, 260), WindowAction::Nothing);  // the custom toggle does nothing here

  PictureScene uninstall(renderer::Surface::blank(600, 424), renderer::UninstallPage::Confirm);
  EXPECT_EQ(uninstall.on_left_button_up(590, 21), WindowAction::Close);
  EXPECT_EQ(uninstall.on_left_button_up(528, 4), WindowAction::Minimise);
  EXPECT_EQ(uninstall.on_left_button_up(546, 4), WindowAction::Nothing);
  EXPECT_TRUE(uninstall.on_left_button_down(300, 66));
  EXPECT_FALSE(uninstall.on_left_button_down(300, 67));
  // Row 10 is within the drag band's height, but a press at this point must not start a drag.
  EXPECT_FALSE(uninstall.on_left_button_down(580, 10));
  EXPECT_FALSE(uninstall.wants_hand_cursor(580, 10));
  EXPECT_EQ(uninstall.on_tick(), WindowAction::Nothing);
}

}  // namespace
}  // namespace velmor::ui
