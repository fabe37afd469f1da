/*
 * Checks the uninstaller's three pages, first through the layout functions alone and then through
 * rendered frames. The frame checks compare whole surfaces that differ in one state field, to show
 * which page reacts to the pointer, to the delete choice and to progress, and which ignores it.
 * RecordingDrawer leaves texts out of the pixels and counts the draw calls.
 */
#include "installer-renderer/uninstall_scene.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "installer-renderer/png_codec.hpp"
#include "recording_drawer.hpp"

namespace velmor::renderer {
namespace {

using testing::RecordingDrawer;

TEST(UninstallScene, GeometryRegionsAndTexts) {
  // The track is 390 wide and the fill is rounded down: 1 percent is 3.9, so 3. Values above 100
  // stop at the full width.
  EXPECT_EQ(uninstall_progress_width(50), 195);
  EXPECT_EQ(uninstall_progress_width(1), 3);
  EXPECT_EQ(uninstall_progress_width(200), 390);
  EXPECT_TRUE(uninstall_drags_window(UninstallPage::Confirm, 300, 30));
  EXPECT_TRUE(uninstall_drags_window(UninstallPage::Confirm, 300, 66));
  EXPECT_FALSE(uninstall_drags_window(UninstallPage::Confirm, 300, 67));
  // This point is inside the drag band's rows, but the button there takes precedence, or a press
  // on it would move the window.
  EXPECT_FALSE(uninstall_drags_window(UninstallPage::Confirm, 530, 10));  // the minimise button
  // The delete choice can be hit but keeps the arrow cursor, unlike the buttons.
  EXPECT_EQ(region_at(uninstall_regions(UninstallPage::Complete), 231, 380), RegionKind::DeleteGameFiles);
  EXPECT_FALSE(uninstall_shows_hand(UninstallPage::Complete, 231, 380));
  EXPECT_TRUE(uninstall_shows_hand(UninstallPage::Confirm, 330, 360));  // keep button
  EXPECT_TRUE(uninstall_shows_hand(UninstallPage::Uninstalling, 530, 10));
  EXPECT_FALSE(uninstall_shows_hand(UninstallPage::Uninstalling, 300, 320));
  EXPECT_EQ(uninstall_text_items(UninstallPage::Confirm)[0].text, "你要狠心卸载么o(╥﹏╥)o");
  EXPECT_EQ(uninstall_text_items(UninstallPage::Complete)[2],
            (TextItem{248, 379, 122, 16, "同时删除游戏文件", 14, 157, 157, 159, HorizontalAlign::Left,
                      VerticalAlign::Centre}));
  // The value 3 is one past the last page; it gives empty lists, not those of another page.
  const auto missing = static_cast<UninstallPage>(3);
  EXPECT_TRUE(uninstall_text_items(missing).empty());
  EXPECT_TRUE(uninstall_regions(missing).empty());
}

TEST(UninstallScene, Frames) {
  RecordingDrawer drawer;
  const auto directory = std::filesystem::path(VELMOR_SNAPSHOT_DIR);
  std::filesystem::create_directories(directory);
  for (const auto page : kUninstallPages) {
    auto frame = render_uninstall_frame({.delete_game_files = true, .page = page, .progress = 64}, drawer);
    ASSERT_TRUE(frame) << frame.error();
    EXPECT_EQ(frame->width, 600u);
    EXPECT_EQ(frame->height, 424u);
    const auto png = encode_png(*frame).value();
    std::ofstream(directory / ("uninstall-" + std::to_string(std::to_underlying(page)) + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // One draw call per page. This has to be checked before the helper below, which renders through
  // the same drawer and adds calls.
  EXPECT_EQ(drawer.calls.size(), 3u);

  using enum UninstallPage;
  const auto frame = [&](UninstallSceneState state) { return render_uninstall_frame(state, drawer).value(); };
  // The pointer over the uninstall button changes its face only on confirm.
  const auto normal = frame({.page = Confirm});
  EXPECT_NE(normal, frame({.page = Confirm, .under_pointer = RegionKind::PrimaryButton}));
  EXPECT_EQ(frame({.page = Complete}), frame({.page = Complete, .under_pointer = RegionKind::PrimaryButton}));
  // With no region under the pointer both window buttons are normal.
  EXPECT_NE(frame({.page = Confirm, .under_pointer = RegionKind::Close}), normal);
  EXPECT_NE(frame({.page = Confirm, .under_pointer = RegionKind::Minimise}), normal);
  // The tick only on the complete page.
  EXPECT_NE(frame({.delete_game_files = true, .page = Complete}), frame({.page = Complete}));
  // The choice is ignored on the confirm page, so the frame equals the baseline.
  EXPECT_EQ(frame({.delete_game_files = true, .page = Confirm}), normal);

  // Progress: the track only at 0, a fill at 50 ending at x = 105 + 195.
  const auto none = frame({.page = Uninstalling});
  const auto half = frame({.page = Uninstalling, .progress = 50});
  // Column 110 is five pixels into the track, which starts at 105, and is covered as soon as there
  // is a fill. At 50 percent the fill ends before x 300, so 299 is its last column and 300 still
  // shows the bare track.
  EXPECT_EQ(none.pixel(110, 352), 0xFF4D4D4Du);
  EXPECT_NE(half.pixel(110, 352), 0xFF4D4D4Du);
  EXPECT_EQ(half.pixel(300, 352), 0xFF4D4D4Du);
  EXPECT_NE(half.pixel(299, 352), 0xFF4D4D4Du);
}

}  // namespace
}  // namespace velmor::renderer
