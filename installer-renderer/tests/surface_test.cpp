/*
 * Pins down the pixel arithmetic of the surface primitives: blending, bounds checks, borders,
 * nearest-neighbour scaling and sliced drawing. Sources are numbered so that a destination pixel's
 * blue channel tells which source pixel it was sampled from. Colours are premultiplied and read as
 * 0xAARRGGBB, while the bytes in memory start with blue and end with alpha. A blank surface is all
 * zero, so a pixel that is still zero was not drawn on.
 */
#include "installer-renderer/surface.hpp"

#include <gtest/gtest.h>

namespace velmor::renderer {
namespace {

// The fill blends onto zeros, so a translucent colour arrives unchanged too. The check is an
// EXPECT because a fatal assertion cannot be used in a function that returns a value.
Surface filled(std::uint32_t w, std::uint32_t h, std::uint32_t color) {
  Surface s = Surface::blank(w, h);
  EXPECT_TRUE(fill_rect(s, {0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, color));
  return s;
}

// A one-row source whose column i has blue channel i + 1 (opaque).
Surface numbered_row(std::uint32_t w) {
  // Numbering starts at 1 so that column 0 differs from a blank pixel. The value is one byte, so
  // it stays distinct only up to a width of 255.
  Surface s = Surface::blank(w, 1);
  for (std::uint32_t i = 0; i < w; ++i) {
    s.pixels[i * 4] = static_cast<std::uint8_t>(i + 1);
    s.pixels[i * 4 + 3] = 255;
  }
  return s;
}

TEST(Surface, BlendingRule) {
  auto white = filled(1, 1, 0xFFFFFFFF);
  // Alpha 0x4D is 77, so 255 - 77 = 178 parts of the white remain: each colour channel becomes
  // 178, and alpha becomes 77 + 178 = 255.
  ASSERT_TRUE(fill_rect(white, {0, 0, 1, 1}, 0x4D000000));
  EXPECT_EQ(white.pixel(0, 0), 0xFFB2B2B2u);  // 178, 178, 178, 255

  // Every destination value against the exact rounded division.
  for (std::uint32_t sa = 0; sa < 256; sa += 15) {
    for (std::uint32_t d = 0; d < 256; ++d) {
      // Half the alpha keeps the source a valid premultiplied value, never above its alpha. For
      // alpha 15 and destination 100: 7 + (100 * 240 + 127) / 255 = 7 + 94 = 101.
      const std::uint32_t s = sa / 2;
      const std::uint32_t exact = std::min(255u, s + (d * (255 - sa) + 127) / 255);
      ASSERT_EQ(
          blend_channel(static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(sa)),
          exact)
          << sa << " " << d;
    }
  }
  // An opaque source replaces; a transparent one leaves the destination.
  auto dest = filled(2, 1, 0x80402010);
  ASSERT_TRUE(fill_rect(dest, {0, 0, 1, 1}, 0xFF123456));
  ASSERT_TRUE(fill_rect(dest, {1, 0, 1, 1}, 0x00000000));
  EXPECT_EQ(dest.pixel(0, 0), 0xFF123456u);
  EXPECT_EQ(dest.pixel(1, 0), 0x80402010u);
}

TEST(Surface, RectanglesOutsideChangeNothing) {
  auto s = filled(4, 4, 0xFF000000);
  const auto before = s;
  // In turn: left of the surface, too wide, 3 + 2 past the right edge, below the last row,
  // negative width, and an x whose right edge overflows 32 bits. A rectangle that sticks out is
  // refused whole, not clipped.
  for (const Rect r : {Rect{-1, 0, 1, 1}, Rect{0, 0, 5, 1}, Rect{3, 0, 2, 1}, Rect{0, 4, 1, 1}, Rect{0, 0, -1, 1},
                       Rect{INT32_MAX, 0, 1, 1}}) {
    auto result = fill_rect(s, r, 0xFFFFFFFF);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "overlay lies outside the destination surface");
    EXPECT_FALSE(draw_border(s, r));
  }
  EXPECT_TRUE(fill_rect(s, {4, 4, 0, 0}, 0xFFFFFFFF));  // empty, at the very edge
  EXPECT_EQ(s, before);
}

TEST(Surface, Border) {
  auto s = Surface::blank(5, 4);
  // The outline is one pixel thick and lies inside the rectangle; its interior stays untouched.
  ASSERT_TRUE(draw_border(s, {1, 0, 3, 4}));
  const char* expected[] = {".###.", ".#.#.", ".#.#.", ".###."};
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(s.pixel(x, y), expected[y][x] == '#' ? kBorderColor : 0u) << x << "," << y;
    }
  }
  auto thin = Surface::blank(3, 2);
  ASSERT_TRUE(draw_border(thin, {0, 0, 3, 2}));  // two rows, no columns
  EXPECT_EQ(thin.pixel(1, 1), kBorderColor);
}

TEST(Surface, NearestNeighbourSampling) {
  const auto row = numbered_row(10);
  auto narrow = Surface::blank(5, 1);
  // Column j samples source column j * 10 / 5, rounded down, and that column holds its index plus
  // one. Widening to 20 uses the same rule, so each source column appears twice.
  ASSERT_TRUE(draw_scaled(narrow, row, {0, 0, 10, 1}, {0, 0, 5, 1}));
  for (std::uint32_t j = 0; j < 5; ++j) EXPECT_EQ(narrow.pixels[j * 4], 2 * j + 1);  // columns 0, 2, 4, 6, 8
  auto wide = Surface::blank(20, 1);
  ASSERT_TRUE(draw_scaled(wide, row, {0, 0, 10, 1}, {0, 0, 20, 1}));
  for (std::uint32_t j = 0; j < 20; ++j) EXPECT_EQ(wide.pixels[j * 4], j / 2 + 1);

  auto placed = Surface::blank(12, 3);
  // Ten columns from x 2 end exactly at column 11, the last of twelve.
  ASSERT_TRUE(draw_image(placed, row, 2, 1));
  EXPECT_EQ(placed.pixel(2, 1), 0xFF000001u);
  EXPECT_EQ(placed.pixel(11, 1), 0xFF00000Au);
  EXPECT_EQ(placed.pixel(1, 1), 0u);
  EXPECT_FALSE(draw_image(placed, row, 3, 1));  // one pixel beyond the right edge
}

TEST(Surface, SlicedDrawing) {
  // A 10x10 source whose pixel (x, y) is opaque with blue = 10 * y + x.
  Surface source = Surface::blank(10, 10);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      source.pixels[(y * 10 + x) * 4] = static_cast<std::uint8_t>(10 * y + x);
      source.pixels[(y * 10 + x) * 4 + 3] = 255;
    }
  }
  auto d = Surface::blank(20, 12);
  // Corners are 4x4 and keep their size. The source's middle 2 columns stretch over 16 - 8 = 8,
  // while its middle 2 rows fill 10 - 8 = 2 and stay unscaled.
  ASSERT_TRUE(draw_nine_slice(d, source, {2, 1, 16, 10}));
  const auto blue = [&](std::uint32_t x, std::uint32_t y) { return d.pixels[(y * 20 + x) * 4]; };
  EXPECT_EQ(blue(2, 1), 0);      // top-left corner unscaled
  EXPECT_EQ(blue(5, 4), 33);     // corner's last pixel
  EXPECT_EQ(blue(17, 10), 99);   // bottom-right corner
  EXPECT_EQ(blue(14, 10), 96);   // bottom-right corner's first column
  EXPECT_EQ(blue(6, 1), 4);      // top edge begins at source column 4
  EXPECT_EQ(blue(13, 1), 5);     // 8 columns from 2: column j samples 4 + j * 2 / 8
  EXPECT_EQ(blue(6, 5), 44);     // centre
  EXPECT_EQ(d.pixel(1, 1), 0u);  // nothing outside

  auto small = Surface::blank(7, 7);
  // Two corners need 8 pixels, so a side of 7 is refused, in the source here and in the
  // destination next.
  EXPECT_FALSE(draw_nine_slice(d, small, {0, 0, 10, 10}));
  EXPECT_FALSE(draw_nine_slice(d, source, {0, 0, 7, 10}));

  auto bar = Surface::blank(10, 8);
  // The source has a single row, which is repeated over rows 2 to 4. Its first and last columns
  // land on the bar's ends, and row 5 stays blank.
  ASSERT_TRUE(draw_three_slice(bar, numbered_row(4), {0, 2, 10, 3}));
  EXPECT_EQ(bar.pixels[(2 * 10 + 0) * 4], 1);
  EXPECT_EQ(bar.pixels[(4 * 10 + 9) * 4], 4);
  EXPECT_EQ(bar.pixels[(3 * 10 + 1) * 4], 2);
  EXPECT_EQ(bar.pixels[(3 * 10 + 8) * 4], 3);
  EXPECT_EQ(bar.pixel(0, 5), 0u);
  // A width of 1 has no room for two ends, whether in the source or in the destination.
  EXPECT_FALSE(draw_three_slice(bar, numbered_row(1), {0, 0, 4, 1}));
  EXPECT_FALSE(draw_three_slice(bar, numbered_row(4), {0, 0, 1, 1}));
}

}  // namespace
}  // namespace velmor::renderer
