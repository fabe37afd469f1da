#include "installer-renderer/uninstall_scene.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer-renderer/png_codec.hpp"
#include "recording_drawer.hpp"

namespace velmor::renderer {
namespace {

using testing::RecordingDrawer;

TEST(UninstallScene, GeometryRegionsAndTexts) {
  EXPECT_EQ(uninstall_progress_width(50), 195);
  EXPECT_EQ(uninstall_progress_width(1), 3);
  EXPECT_EQ(uninstall_progress_width(200), 390);
  EXPECT_TRUE(uninstall_drags_window(0, 300, 30));
  EXPECT_FALSE(uninstall_drags_window(0, 300, 70));
  EXPECT_FALSE(uninstall_drags_window(0, 530, 10));  // the minimise button
  EXPECT_EQ(region_at(uninstall_regions(2), 231, 380), RegionKind::DeleteGameFiles);
  EXPECT_FALSE(uninstall_shows_hand(2, 231, 380));
  EXPECT_TRUE(uninstall_shows_hand(0, 330, 360));  // keep button
  EXPECT_TRUE(uninstall_shows_hand(1, 530, 10));
  EXPECT_FALSE(uninstall_shows_hand(1, 300, 320));
  EXPECT_EQ(uninstall_text_items(0)[0].text, "你要狠心卸载么o(╥﹏╥)o");
  EXPECT_EQ(uninstall_text_items(2)[2], (TextItem{248, 379, 122, 16, "同时删除游戏文件", 14, 157, 157, 159,
                                                  HorizontalAlign::Left, VerticalAlign::Centre}));
  EXPECT_TRUE(uninstall_text_items(3).empty());
}

TEST(UninstallScene, Frames) {
  RecordingDrawer drawer;
  const auto directory = std::filesystem::path(VELMOR_SNAPSHOT_DIR);
  std::filesystem::create_directories(directory);
  for (std::uint8_t page = 0; page < 3; ++page) {
    auto frame = render_uninstall_frame({1, page, 15, 64}, drawer);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 600u);
    EXPECT_EQ(frame->height, 424u);
    const auto png = encode_png(*frame).value();
    std::ofstream(directory / ("uninstall-" + std::to_string(page) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  EXPECT_EQ(drawer.calls.size(), 3u);

  // The pointer over the uninstall button changes its face only on confirm.
  const auto normal = render_uninstall_frame({0, 0, 15, 0}, drawer).value();
  const auto hot = render_uninstall_frame({0, 0, 2, 0}, drawer).value();
  EXPECT_NE(normal, hot);
  EXPECT_EQ(render_uninstall_frame({0, 2, 15, 0}, drawer).value(),
            render_uninstall_frame({0, 2, 2, 0}, drawer).value());
  // With no region under the pointer both window buttons are normal.
  EXPECT_NE(render_uninstall_frame({0, 0, 0, 0}, drawer).value(), normal);

  // Progress: the track only at 0, a fill at 50 ending at x = 105 + 195.
  const auto none = render_uninstall_frame({0, 1, 15, 0}, drawer).value();
  const auto half = render_uninstall_frame({0, 1, 15, 50}, drawer).value();
  EXPECT_EQ(none.pixel(110, 352), 0xFF4D4D4Du);
  EXPECT_NE(half.pixel(110, 352), 0xFF4D4D4Du);
  EXPECT_EQ(half.pixel(300, 352), 0xFF4D4D4Du);
  EXPECT_NE(half.pixel(299, 352), 0xFF4D4D4Du);
}

}  // namespace
}  // namespace velmor::renderer
