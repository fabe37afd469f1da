#include "installer-windows-ui/focus_mark.hpp"

#include <gtest/gtest.h>

namespace velmor::ui {
namespace {

constexpr std::uint32_t kBlank = 0x00000000;

// Catches a mark drawn over the region itself, one not scaled with the
// window, and writes past the frame's edges.
TEST(FocusMark, OutlinesOutsideTheRegionScaledAndClipped) {
  struct Case {
    std::uint32_t dpi;
    renderer::Rect region;
    std::uint32_t outer_left, outer_top;  // first marked pixel, physical
  };
  const Case cases[] = {
      {96, {10, 10, 20, 8}, 7, 7}, {144, {10, 10, 20, 8}, 11, 11},  // floor((7 * 144 + 48) / 96)
  };
  for (const auto& c : cases) {
    auto frame = renderer::Surface::blank(100, 60);
    draw_focus_mark(frame, c.region, c.dpi);
    EXPECT_EQ(frame.pixel(c.outer_left, c.outer_top), kFocusMarkColour) << c.dpi;
    EXPECT_EQ(frame.pixel(c.outer_left - 1, c.outer_top), kBlank) << c.dpi;
    const auto inside_x = c.region.x * c.dpi / 96, inside_y = c.region.y * c.dpi / 96;
    for (std::uint32_t y = inside_y; y < inside_y + 4; ++y) {
      for (std::uint32_t x = inside_x; x < inside_x + 4; ++x) EXPECT_EQ(frame.pixel(x, y), kBlank) << c.dpi;
    }
  }

  // Regions at the corners: the mark is clipped, the frame keeps its size.
  auto frame = renderer::Surface::blank(40, 30);
  draw_focus_mark(frame, {0, 0, 10, 10}, 96);
  draw_focus_mark(frame, {35, 25, 10, 10}, 96);
  draw_focus_mark(frame, {-50, -50, 5, 5}, 96);
  EXPECT_EQ(frame.pixels.size(), 40u * 30 * 4);
  EXPECT_EQ(frame.pixel(11, 0), kFocusMarkColour);
  EXPECT_EQ(frame.pixel(39, 22), kFocusMarkColour);
  EXPECT_EQ(frame.pixel(33, 29), kFocusMarkColour);
  EXPECT_EQ(frame.pixel(39, 29), kBlank);  // the far region's right and bottom lines fall outside
  EXPECT_EQ(frame.pixel(20, 20), kBlank);
  auto empty = renderer::Surface::blank(0, 0);
  draw_focus_mark(empty, {0, 0, 10, 10}, 96);
  EXPECT_TRUE(empty.pixels.empty());
}

}  // namespace
}  // namespace velmor::ui
