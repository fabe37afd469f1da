/*
 * Checks path lookup, cached image loading and frame counting on a small tree built in memory. Its
 * files share one valid PNG, because mostly their names matter; bad.png has just the first 10
 * bytes of it. Decoding is measured as a change in a running counter, so decodes made by earlier
 * tests do not disturb the result.
 */
#include "installer-renderer/asset_store.hpp"

#include <gtest/gtest.h>

#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/skins.hpp"

namespace velmor::renderer {
namespace {

// 16 bytes are 2 x 2 pixels of four channels, here opaque white.
std::vector<std::uint8_t> tiny_png() {
  Surface s = Surface::blank(2, 2);
  s.pixels.assign(16, 255);
  return encode_png(s).value();
}

// frames/{welcome: 001.png 002.png notes.txt .png 003.PNG sub/}, close_btn.png, odd/ (a directory)
struct TestTree {
  // Members are initialised in declaration order, so contents come before the directories that
  // hold them, with root last. The tree points into itself: a copy's spans and pointers would
  // still refer to the original.
  std::vector<std::uint8_t> png = tiny_png();
  std::span<const std::uint8_t> bytes{png};
  AssetDirectory sub{"frames/welcome/sub", {}};
  AssetEntry welcome_entries[6] = {
      {AssetFile{"frames/welcome/.png", bytes}},      {AssetFile{"frames/welcome/001.png", bytes}},
      {AssetFile{"frames/welcome/002.png", bytes}},   {AssetFile{"frames/welcome/003.PNG", bytes}},
      {AssetFile{"frames/welcome/notes.txt", bytes}}, {&sub},
  };
  AssetDirectory welcome{"frames/welcome", welcome_entries};
  // Not literally empty: its one file has an upper-case extension, which count_frames does not
  // count.
  AssetEntry empty_entries[1] = {{AssetFile{"frames/empty/001.PNG", bytes}}};
  AssetDirectory empty{"frames/empty", empty_entries};
  AssetEntry frames_entries[2] = {{&empty}, {&welcome}};
  AssetDirectory frames{"frames", frames_entries};
  AssetDirectory odd{"odd", {}};
  AssetEntry root_entries[4] = {{AssetFile{"bad.png", std::span<const std::uint8_t>(png).first(10)}},
                                {AssetFile{"close_btn.png", bytes}},
                                {&frames},
                                {&odd}};
  AssetDirectory root{"", root_entries};
};

TEST(AssetStore, FindsFilesByPath) {
  TestTree t;
  EXPECT_NE(find_asset_file(t.root, "close_btn.png"), nullptr);
  EXPECT_NE(find_asset_file(t.root, "frames\\welcome/002.png"), nullptr);  // either slash separates
  // A doubled separator counts as one.
  EXPECT_NE(find_asset_file(t.root, "frames//welcome/002.png"), nullptr);
  EXPECT_EQ(find_asset_file(t.root, "frames/welcome"), nullptr);  // a directory, not a file
  EXPECT_EQ(find_asset_file(t.root, "odd"), nullptr);
  EXPECT_EQ(find_asset_file(t.root, "frames/welcome/004.png"), nullptr);
  // Names are compared with case.
  EXPECT_EQ(find_asset_file(t.root, "Close_btn.png"), nullptr);
}

TEST(AssetStore, DecodesOncePerKey) {
  TestTree t;
  // The name "store-test" is part of the cache key. Another test loading close_btn.png under that
  // name first would leave the counter unchanged here.
  const auto before = decoded_image_count();
  auto first = load_image(t.root, "store-test", "close_btn.png");
  ASSERT_TRUE(first) << first.error();
  auto second = load_image(t.root, "store-test", "close_btn.png");
  ASSERT_TRUE(second);
  // Equal pointers show that the second load returned the stored surface and not an equal copy.
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(decoded_image_count(), before + 1);
  EXPECT_EQ((*first)->width, 2u);

  EXPECT_EQ(load_image(t.root, "store-test", "missing.png").error(),
            "embedded asset not found: store-test/missing.png");
  EXPECT_TRUE(load_image(t.root, "store-test", "bad.png").error().starts_with("PNG decode failed: "));
  // A failed decode is not cached as a success.
  EXPECT_FALSE(load_image(t.root, "store-test", "bad.png"));
}

TEST(AssetStore, CountsFramesByExactExtension) {
  TestTree t;
  // 001.png and 002.png count. The bare .png, 003.PNG, notes.txt and the subdirectory do not.
  EXPECT_EQ(count_frames(t.root, "welcome").value(), 2u);
  EXPECT_EQ(count_frames(t.root, "empty").error(), "embedded frame directory is empty: frames/empty");
  EXPECT_EQ(count_frames(t.root, "custom").error(), "embedded frame directory not found: frames/custom");
  EXPECT_EQ(skin_tree("purple").error(), "setup brand must be default, lumora or tarnix");
}

}  // namespace
}  // namespace velmor::renderer
