// Text through the real GDI of Windows (or Wine) with the CJK font.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer-windows-ui/gdi_text.hpp"

namespace velmor::ui {
namespace {

using renderer::HorizontalAlign;
using renderer::Surface;
using renderer::TextItem;
using renderer::VerticalAlign;

TextItem white(std::string text, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               HorizontalAlign ha = HorizontalAlign::Left, VerticalAlign va = VerticalAlign::Top) {
  return TextItem{x, y, w, h, std::move(text), 24, 255, 255, 255, ha, va};
}

// The bounding box of pixels with any alpha.
RECT ink(const Surface& s) {
  RECT r{LONG_MAX, LONG_MAX, -1, -1};
  for (std::uint32_t y = 0; y < s.height; ++y) {
    for (std::uint32_t x = 0; x < s.width; ++x) {
      if ((s.pixel(x, y) >> 24) == 0) continue;
      r.left = std::min<LONG>(r.left, x);
      r.top = std::min<LONG>(r.top, y);
      r.right = std::max<LONG>(r.right, x);
      r.bottom = std::max<LONG>(r.bottom, y);
    }
  }
  return r;
}

TEST(GdiText, CoverageBecomesPremultipliedColour) {
  auto s = Surface::blank(200, 40);
  ASSERT_TRUE(draw_texts(s, std::vector{white("维尔莫安装", 0, 0, 200, 40)}));
  std::uint32_t full = 0;
  bool straight_colour = true;
  for (std::uint32_t y = 0; y < 40; ++y) {
    for (std::uint32_t x = 0; x < 200; ++x) {
      const auto p = s.pixel(x, y);
      const std::uint32_t a = p >> 24, r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
      if (a == 255) full = p;
      straight_colour &= r == (255 * a >> 8) && g == r && b == r;
    }
  }
  EXPECT_TRUE(straight_colour);
  EXPECT_EQ(full, 0xFFFEFEFEu);  // 255 * 255 >> 8 = 254
  const auto box = ink(s);
  EXPECT_GT(box.right - box.left, 60);  // five CJK glyphs at 24 px, not tofu-sized nothing
}

TEST(GdiText, AlignmentEllipsisAndAmpersand) {
  auto centred = Surface::blank(300, 100);
  ASSERT_TRUE(
      draw_texts(centred, std::vector{white("完成", 0, 0, 300, 100, HorizontalAlign::Centre, VerticalAlign::Centre)}));
  const auto c = ink(centred);
  EXPECT_NEAR((c.left + c.right) / 2.0, 150.0, 4.0);
  EXPECT_NEAR((c.top + c.bottom) / 2.0, 50.0, 6.0);

  auto right = Surface::blank(300, 30);
  ASSERT_TRUE(draw_texts(right, std::vector{white("99%", 0, 0, 300, 30, HorizontalAlign::Right)}));
  EXPECT_GT(ink(right).right, 285);

  // Too long for its box: cut with an ellipsis, never drawn past the box.
  auto narrow = Surface::blank(300, 30);
  ASSERT_TRUE(draw_texts(narrow, std::vector{white("这是一段非常非常长的文字内容", 10, 0, 100, 30)}));
  EXPECT_LT(ink(narrow).right, 110);

  auto with_prefix = Surface::blank(200, 30), plain = Surface::blank(200, 30);
  ASSERT_TRUE(draw_texts(with_prefix, std::vector{white("A&B", 0, 0, 200, 30)}));
  ASSERT_TRUE(draw_texts(plain, std::vector{white("AB", 0, 0, 200, 30)}));
  EXPECT_GT(ink(with_prefix).right, ink(plain).right + 5);  // the ampersand is shown
}

TEST(GdiText, AFailedItemChangesNothing) {
  auto s = Surface::blank(100, 30);
  const auto before = s;
  auto result = draw_texts(s, std::vector{white("先", 0, 0, 50, 30), white("后", 51, 0, 50, 30)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "invalid text surface or rectangle");
  EXPECT_EQ(s, before);  // the first item's pixels were discarded too

  auto empty = white("", 0, 0, 10, 10);
  empty.size = 0;
  EXPECT_EQ(draw_texts(s, std::vector{empty}).error().kind(), UiError::Kind::InvalidGeometry);
  empty.size = 12;
  EXPECT_TRUE(draw_texts(s, std::vector{empty}));
  EXPECT_EQ(s, before);
  EXPECT_FALSE(draw_texts(s, std::vector{white("x", -1, 0, 10, 10)}));
}

// Frame after frame the drawer gives exactly the pixels of a fresh drawing,
// rendering a layer again only when the item's own looks changed.
TEST(GdiText, KeptLayersDrawTheSamePixels) {
  GdiTextDrawer drawer;
  auto background = Surface::blank(300, 80);
  for (std::size_t i = 0; i < background.pixels.size(); ++i) background.pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto frame = [&](std::vector<TextItem> items) {
    auto kept = background, fresh = background;
    EXPECT_TRUE(drawer.draw(kept, items));
    EXPECT_TRUE(draw_texts(fresh, items));
    EXPECT_EQ(kept, fresh);
  };
  auto title = white("维尔莫安装", 0, 0, 200, 40);
  auto percent = white("42%", 200, 40, 100, 40, HorizontalAlign::Right);
  frame({title, percent});
  EXPECT_EQ(drawer.layers_rendered(), 2u);
  frame({title, percent});
  title.x = 20;  // moved: the same layer, blended elsewhere
  frame({title, percent});
  EXPECT_EQ(drawer.layers_rendered(), 2u);
  const struct {
    void (*change)(TextItem&);
  } changes[] = {
      {[](TextItem& t) { t.text = "43%"; }},
      {[](TextItem& t) { t.red = 10; }},
      {[](TextItem& t) { t.size = 20; }},
      {[](TextItem& t) { t.width = 90; }},
      {[](TextItem& t) { t.horizontal = HorizontalAlign::Left; }},
  };
  std::uint64_t expected = 2;
  for (const auto& c : changes) {
    c.change(percent);
    frame({title, percent});
    EXPECT_EQ(drawer.layers_rendered(), ++expected);
  }
  // Another surface size takes a new target and keeps the layers.
  background = Surface::blank(400, 100);
  frame({title, percent});
  EXPECT_EQ(drawer.layers_rendered(), expected);
}

}  // namespace
}  // namespace velmor::ui
