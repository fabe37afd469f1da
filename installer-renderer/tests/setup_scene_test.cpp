/*
 * Checks the installer's setup scene from three sides: the pure layout functions (progress
 * geometry, text items, page sizes, hit regions), whole rendered frames, and the decoded image
 * cache behind them. Frames are drawn through RecordingDrawer, which puts no text on the surface,
 * so frame comparisons see only the artwork. The cache tests depend on call order: a frame is
 * rendered first, the decode counter is read next, and only then is the render repeated. The last
 * test writes each page and skin as a PNG file.
 */
#include "installer-renderer/setup_scene.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "installer-renderer/asset_store.hpp"
#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/skins.hpp"
#include "recording_drawer.hpp"

namespace velmor::renderer {
namespace {

using testing::RecordingDrawer;

// All other fields keep their defaults, so two states built here for the same page and progress
// differ only in what a test then sets, such as frame_index.
SetupSceneState on_page(Page page, std::uint8_t progress = 0) {
  SetupSceneState s;
  s.page = page;
  s.progress = progress;
  return s;
}

TEST(SetupScene, ProgressGeometry) {
  // Width and head position grow at different rates. The widths match 332 * progress / 100 rounded
  // down (99 gives 328.68, so 328), the heads 165 + 335 * progress / 100 rounded to nearest (50
  // gives 167.5, so 333). The head therefore cannot be had by adding 165 to the width, which at 50
  // would give 331. Progress above 100 counts as 100.
  const std::tuple<int, int, int> cases[] = {{0, 0, 165},     {1, 3, 168},     {50, 166, 333}, {99, 328, 497},
                                             {100, 332, 500}, {120, 332, 500}, {255, 332, 500}};
  for (const auto& [progress, width, head] : cases) {
    EXPECT_EQ(setup_progress_fill_width(static_cast<std::uint8_t>(progress)), width) << progress;
    EXPECT_EQ(setup_progress_head_x(static_cast<std::uint8_t>(progress)), head) << progress;
  }
}

TEST(SetupScene, TextItems) {
  SetupSceneTexts t;
  t.install_path = "D:\\Program Files\\Velmor";
  t.disk_space_line = "所需空间：216MB 可用空间：216GB";
  t.version_text = "v6.0.2";
  t.drive_kind = DriveKind::Ssd;
  auto custom = setup_text_items(on_page(Page::Custom), t);
  ASSERT_EQ(custom.size(), 9u);
  // The drive label takes x 73 to 114, which pushes the path to 119 and leaves it 344 wide, ending
  // at 463.
  EXPECT_EQ(custom[3], (TextItem{119, 317, 344, 20, t.install_path, 14, 255, 255, 255, HorizontalAlign::Left,
                                 VerticalAlign::Centre}));
  EXPECT_EQ(custom[7],
            (TextItem{73, 317, 42, 20, "SSD", 14, 255, 152, 0, HorizontalAlign::Left, VerticalAlign::Centre}));
  EXPECT_EQ(custom[8].text, "v6.0.2");  // the version is drawn last

  // An unknown drive drops its label, hence eight items instead of nine. The path moves into the
  // freed space but keeps its right edge: 73 + 390 = 463, just as 119 + 344.
  t.drive_kind = DriveKind::Unknown;
  auto unknown = setup_text_items(on_page(Page::Custom), t);
  ASSERT_EQ(unknown.size(), 8u);
  EXPECT_EQ(unknown[3].x, 73);
  EXPECT_EQ(unknown[3].width, 390);
  for (const auto& i : unknown) EXPECT_NE(i.text, "HDD");

  // An empty version yields no item at all, so the installing page is left with its status line
  // and percentage, and the complete page further down with nothing.
  t.version_text.clear();
  t.status_line = "正在安装维尔莫...";
  // Progress 120 is clamped in the text as well, giving 100%.
  auto installing = setup_text_items(on_page(Page::Installing, 120), t);
  ASSERT_EQ(installing.size(), 2u);
  EXPECT_EQ(installing[1].text, "已安装100%");
  EXPECT_EQ(installing[1].horizontal, HorizontalAlign::Right);
  // A percent text that is set replaces the one computed from the progress.
  t.percent_text = "1.2 GB / 3 GB";
  EXPECT_EQ(setup_text_items(on_page(Page::Installing, 40), t)[1].text, "1.2 GB / 3 GB");
  EXPECT_TRUE(setup_text_items(on_page(Page::Complete), t).empty());
  EXPECT_EQ(setup_text_items(on_page(Page::Welcome), t).size(), 3u);
}

TEST(SetupScene, PageSizes) {
  EXPECT_EQ(setup_page_size(Page::Welcome), (Rect{0, 0, 522, 300}));
  EXPECT_EQ(setup_page_size(Page::Custom), (Rect{0, 0, 522, 422}));
  EXPECT_EQ(setup_page_size(Page::Installing), (Rect{0, 0, 522, 300}));
  EXPECT_EQ(setup_page_size(Page::Complete), (Rect{0, 0, 522, 300}));
  // The value 4 names no page: the size comes back empty, and rendering fails instead of falling
  // back to some page.
  EXPECT_FALSE(setup_page_size(static_cast<Page>(4)));
  RecordingDrawer drawer;
  EXPECT_FALSE(render_setup_frame("default", on_page(static_cast<Page>(4)), {}, drawer));
}

TEST(SetupScene, RegionsDragAndCursor) {
  for (const auto page : kSetupPages) {
    // The drag band ends at y 171, so 172 is the first row that no longer moves the window.
    EXPECT_TRUE(setup_drags_window(page, 10, 100));
    EXPECT_TRUE(setup_drags_window(page, 300, 171));
    EXPECT_FALSE(setup_drags_window(page, 300, 172));
    EXPECT_FALSE(setup_drags_window(page, 10, 200));
    EXPECT_FALSE(region_at(setup_regions(page), 10, 200));
    // The close button is x 492..513, y 172..193 on every page.
    EXPECT_EQ(region_at(setup_regions(page), 492, 172), RegionKind::Close);
    EXPECT_EQ(region_at(setup_regions(page), 513, 193), RegionKind::Close);
    // Each point misses the button on one side: right, left, below, above. The check rules out
    // Close alone, since another region may lie there.
    const std::pair<int, int> outside[] = {{514, 172}, {491, 180}, {500, 194}, {500, 171}};
    for (const auto& [x, y] : outside) {
      EXPECT_NE(region_at(setup_regions(page), x, y), RegionKind::Close) << page_name(page) << " " << x << "," << y;
    }
    EXPECT_TRUE(setup_shows_hand(page, 500, 180));
  }
  EXPECT_EQ(region_at(setup_regions(Page::Welcome), 189, 263), RegionKind::PrivacyLink);  // later entries win
  EXPECT_EQ(region_at(setup_regions(Page::Welcome), 188, 263), RegionKind::Consent);
  // Browse and the path field share a row, but only Browse turns the cursor into a hand: being a
  // hit region is not enough for that.
  EXPECT_EQ(region_at(setup_regions(Page::Custom), 480, 320), RegionKind::Browse);
  EXPECT_EQ(region_at(setup_regions(Page::Custom), 470, 320), RegionKind::PathField);
  EXPECT_TRUE(setup_shows_hand(Page::Custom, 480, 320));
  EXPECT_FALSE(setup_shows_hand(Page::Custom, 470, 320));
  EXPECT_FALSE(setup_shows_hand(Page::Custom, 70, 390));  // auto start toggles but shows the arrow
  EXPECT_FALSE(setup_shows_hand(Page::Installing, 200, 270));
  EXPECT_TRUE(setup_regions(static_cast<Page>(4)).empty());
}

TEST(SetupScene, FramesOfEveryPageAndSkin) {
  RecordingDrawer drawer;
  // One kept surface through pages of both sizes draws what a fresh one does.
  Surface kept;
  for (const char* skin : {"default", "lumora", "tarnix"}) {
    for (const auto page : kSetupPages) {
      auto frame = render_setup_frame(skin, on_page(page, 50), {}, drawer);
      ASSERT_TRUE(frame) << skin << " " << page_name(page) << ": " << frame.error();
      EXPECT_EQ(frame->width, 522u);
      EXPECT_EQ(frame->height, page == Page::Custom ? 422u : 300u);
      // The surface still holds the previous page's pixels, at a height of 300 or 422. Anything
      // not resized or overwritten would show up in the comparison below.
      ASSERT_TRUE(render_setup_frame(kept, skin, on_page(page, 50), {}, drawer));
      EXPECT_TRUE(kept == *frame) << skin << " " << page_name(page);
    }
  }
  EXPECT_EQ(render_setup_frame("purple", on_page(Page::Welcome), {}, drawer).error(),
            "setup brand must be default, lumora or tarnix");
  // The drawer's error must reach the caller with its text unchanged. It stays set for every later
  // draw, so this case comes last.
  drawer.fail_with = "invalid text surface or rectangle";
  EXPECT_EQ(render_setup_frame("default", on_page(Page::Welcome), {}, drawer).error(),
            "invalid text surface or rectangle");
}

TEST(SetupScene, AnimationAndSteadyState) {
  RecordingDrawer drawer;
  auto a = render_setup_frame("default", on_page(Page::Welcome), {}, drawer).value();
  auto first_again = on_page(Page::Welcome);
  // Frame 1 is shown below to differ from frame 0, so equal pixels here come from the wrap and not
  // from a still picture.
  first_again.frame_index = 43;  // wraps to the first frame
  // Read after the first render and compared as a difference: the counter does not belong to this
  // test's objects, so its absolute value says nothing here.
  const auto decoded = decoded_image_count();
  EXPECT_EQ(render_setup_frame("default", first_again, {}, drawer).value(), a);
  EXPECT_EQ(decoded_image_count(), decoded);  // nothing decoded for a frame seen before
  auto next = on_page(Page::Welcome);
  next.frame_index = 1;
  EXPECT_NE(render_setup_frame("default", next, {}, drawer).value(), a);
  auto lumora = on_page(Page::Installing);
  // This skin's installing page does not move: frame 17 has the pixels of frame 0.
  const auto still = render_setup_frame("lumora", lumora, {}, drawer).value();
  lumora.frame_index = 17;
  EXPECT_EQ(render_setup_frame("lumora", lumora, {}, drawer).value(), still);
}

// A tour of every frame of every page stays within the cache's bound; a
// page's loop, once seen, decodes nothing; an evicted frame comes back with
// the same pixels.
TEST(SetupScene, TheImageCacheIsBoundedAndASteadyLoopDecodesNothing) {
  RecordingDrawer drawer;
  const auto& tree = **skin_tree("default");
  // Kept from before the tour, as the reference for the same frame once it has been evicted and
  // decoded again.
  const auto first = render_setup_frame("default", on_page(Page::Welcome), {}, drawer).value();
  // A failed ASSERT inside the lambda leaves only the lambda, so the test itself goes on with its
  // next step.
  const auto loop = [&](Page page) {
    auto state = on_page(page);
    const auto frames = count_frames(tree, page_name(page)).value();
    for (std::size_t i = 0; i < frames; ++i) {
      state.frame_index = i;
      ASSERT_TRUE(render_setup_frame("default", state, {}, drawer));
      ASSERT_LE(cached_image_bytes(), kImageCacheBytes);
    }
  };
  for (const auto page : kSetupPages) loop(page);
  // This pass fills the cache with the custom page's frames. The counter is read only afterwards,
  // so the next pass must find every image already there.
  loop(Page::Custom);  // the largest frames
  const auto decoded = decoded_image_count();
  loop(Page::Custom);
  EXPECT_EQ(decoded_image_count(), decoded);
  EXPECT_EQ(render_setup_frame("default", on_page(Page::Welcome), {}, drawer).value(), first);
  EXPECT_GT(decoded_image_count(), decoded);  // it had left the cache
}

TEST(SetupScene, ProgressBarPixels) {
  RecordingDrawer drawer;
  const auto empty = render_setup_frame("lumora", on_page(Page::Installing, 0), {}, drawer).value();
  const auto half = render_setup_frame("lumora", on_page(Page::Installing, 50), {}, drawer).value();
  // Columns 178..343 carry the fill (until the head covers them from 333 on);
  // beyond the head nothing changes.
  const std::uint32_t row = 265 + 14;
  bool fill_seen = false;
  // One differing column is enough. The scan stops before 333, where the head stands at 50
  // percent, so the head cannot pass for the fill.
  for (std::uint32_t x = 178; x < 333; ++x) fill_seen |= half.pixel(x, row) != empty.pixel(x, row);
  EXPECT_TRUE(fill_seen);
  // Columns 333 to 354 are left out because of the head. From 355 on, half progress must leave the
  // bar's rows exactly as they are at zero.
  for (std::uint32_t x = 355; x < 522; ++x) {
    for (std::uint32_t y = 265; y < 293; ++y) ASSERT_EQ(half.pixel(x, y), empty.pixel(x, y)) << x << "," << y;
  }
}

// Snapshots of every page in every skin, for people to look at.
TEST(SetupScene, WritesSnapshots) {
  // This drawer only records, so the written images show the pages without their texts.
  RecordingDrawer drawer;
  const auto directory = std::filesystem::path(VELMOR_SNAPSHOT_DIR);
  std::filesystem::create_directories(directory);
  SetupSceneTexts texts;
  texts.drive_kind = DriveKind::Nvme;
  for (const char* skin : {"default", "lumora", "tarnix"}) {
    for (const auto page : kSetupPages) {
      auto state = on_page(page, 64);
      state.consent = state.auto_start = true;
      auto frame = render_setup_frame(skin, state, texts, drawer);
      ASSERT_TRUE(frame) << frame.error();
      auto png = encode_png(*frame);
      ASSERT_TRUE(png);
      const auto name = std::string("setup-") + skin + "-" + std::to_string(std::to_underlying(page)) + ".png";
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before the loop goes on.
      std::ofstream(directory / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      EXPECT_EQ(decode_png(*png).value().width, 522u);
    }
  }
}

}  // namespace
}  // namespace velmor::renderer
