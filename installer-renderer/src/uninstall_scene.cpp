#include "installer-renderer/uninstall_scene.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "installer-renderer/skins.hpp"

namespace velmor::renderer {

namespace {

// These rectangles are in window pixels and equal the ones that render_uninstall_frame draws for
// the same controls.
const HitRegion kConfirm[] = {
    {RegionKind::Minimise, {528, 4, 18, 18}},
    {RegionKind::Close, {573, 4, 18, 18}},
    {RegionKind::PrimaryButton, {114, 347, 166, 44}},
    {RegionKind::KeepButton, {320, 347, 166, 44}},
};
const HitRegion kUninstalling[] = {
    {RegionKind::Minimise, {528, 4, 18, 18}},
    {RegionKind::Close, {573, 4, 18, 18}},
    {RegionKind::StatusText, {0, 314, 600, 16}},
    {RegionKind::ProgressBar, {105, 350, 390, 5}},
};
const HitRegion kComplete[] = {
    {RegionKind::Minimise, {528, 4, 18, 18}},
    {RegionKind::Close, {573, 4, 18, 18}},
    {RegionKind::PrimaryButton, {180, 329, 240, 40}},
    {RegionKind::DeleteGameFiles, {230, 379, 140, 16}},
};

constexpr std::string_view kImageNames[] = {
    "bk.png",         "btn_min_nor.png", "btn_min_hot.png", "btn_close_nor.png", "btn_close_hot.png",
    "logovelmor.png", "logo2.png",       "btn_4.png",       "btn_4_1.png",       "btn_1.png",
    "opt_nor.png",    "opt_sel.png",     "progress.png",
};
// Indexes kImageNames, so both lists keep the same order and length: Logo is 5, and so is
// logovelmor.png. kImageCount stays last because it sizes the image array and ends the loading
// loop.
enum Image {
  Background,
  MinNormal,
  MinHot,
  CloseNormal,
  CloseHot,
  Logo,
  Emblem,
  Uninstall,
  UninstallHot,
  Neutral,
  OptionOff,
  OptionOn,
  Progress,
  kImageCount
};

}  // namespace

// Values above 100 count as 100, and the division rounds down: 1 gives 3 pixels, 50 gives 195, and
// 255 gives the full 390.
std::int32_t uninstall_progress_width(std::uint8_t progress) {
  return std::min<std::int32_t>(progress, 100) * 390 / 100;
}

std::vector<TextItem> uninstall_text_items(UninstallPage page) {
  using H = HorizontalAlign;
  using V = VerticalAlign;
  switch (page) {
    case UninstallPage::Confirm:
      return {{0, 294, 600, 33, "你要狠心卸载么o(╥﹏╥)o", 24, 255, 255, 255, H::Centre, V::Centre},
              {114, 347, 166, 44, "狠心卸载", 18, 255, 255, 255, H::Centre, V::Centre},
              {320, 347, 166, 44, "我再用用", 18, 255, 255, 255, H::Centre, V::Centre}};
    case UninstallPage::Uninstalling:
      return {{0, 314, 600, 16, "正在卸载", 12, 255, 255, 255, H::Centre, V::Centre}};
    // The label starts at 248, to the right of the option image at 230, and ends at 370, where the
    // DeleteGameFiles region ends too. That region therefore covers both image and words.
    case UninstallPage::Complete:
      return {{0, 276, 600, 33, "感谢您的支持，期待您下次使用~", 24, 255, 255, 255, H::Centre, V::Centre},
              {180, 329, 240, 40, "完成", 18, 255, 255, 255, H::Centre, V::Centre},
              {248, 379, 122, 16, "同时删除游戏文件", 14, 157, 157, 159, H::Left, V::Centre}};
  }
  return {};
}

base::Result<Surface> render_uninstall_frame(const UninstallSceneState& state, TextDrawer& drawer) {
  SharedSurface images[kImageCount];
  const auto& tree = asset_tree(AssetTree::Uninstall);
  // Loads the images of the other pages too, so a missing or damaged one fails the first frame and
  // not a later page.
  for (int i = 0; i < kImageCount; ++i) {
    auto loaded = load_image(tree, "uninstall", kImageNames[i]);
    if (!loaded) return base::fail(loaded.error());
    images[i] = std::move(*loaded);
  }
  const auto& bg = *images[Background];
  // The fixed coordinates below assume this window size, and the frame takes its size from the
  // background.
  if (bg.width != kUninstallWidth || bg.height != kUninstallHeight) {
    return base::fail(RenderError(RenderError::Kind::OverlayOutOfBounds).text());
  }
  // Drawing goes to a copy because the loaded background is shared.
  Surface frame = bg;
  std::optional<RenderError> error;
  // Keeps the first error and lets the remaining draws run; the frame is dropped further down if
  // one was recorded.
  const auto check = [&](DrawResult r) {
    if (!r && !error) error = r.error();
  };
  check(draw_image(frame, *images[state.under_pointer == RegionKind::Minimise ? MinHot : MinNormal], 528, 4));
  check(draw_image(frame, *images[state.under_pointer == RegionKind::Close ? CloseHot : CloseNormal], 573, 4));
  const auto& logo = *images[Logo];
  if (logo.height > 0) {
    // A tall logo shrinks to 28 rows with its proportions kept, and a lower one is not enlarged:
    // 200 x 56 becomes 100 x 28. The product is made in 64 bits before dividing.
    const auto h = std::min<std::uint32_t>(logo.height, 28);
    const auto w = static_cast<std::int32_t>(static_cast<std::uint64_t>(logo.width) * h / logo.height);
    check(draw_scaled(frame, logo,
                      {0, 0, static_cast<std::int32_t>(logo.width), static_cast<std::int32_t>(logo.height)},
                      {16, 12, w, static_cast<std::int32_t>(h)}));
  }
  check(draw_image(frame, *images[Emblem], 240, 67));
  switch (state.page) {
    case UninstallPage::Confirm:
      check(draw_nine_slice(frame, *images[state.under_pointer == RegionKind::PrimaryButton ? UninstallHot : Uninstall],
                            {114, 347, 166, 44}));
      check(draw_nine_slice(frame, *images[Neutral], {320, 347, 166, 44}));
      break;
    case UninstallPage::Uninstalling:
      check(fill_rect(frame, {105, 350, 390, 5}, 0xFF4D4D4D));
      // Zero progress would give a width of 0, which draw_three_slice refuses. Progress 1 already
      // gives 3 pixels, enough for both ends.
      if (state.progress > 0)
        check(draw_three_slice(frame, *images[Progress], {105, 350, uninstall_progress_width(state.progress), 5}));
      break;
    case UninstallPage::Complete:
      check(draw_nine_slice(frame, *images[Neutral], {180, 329, 240, 40}));
      check(draw_image(frame, *images[state.delete_game_files ? OptionOn : OptionOff], 230, 379));
      break;
  }
  if (error) return base::fail(error->text());
  const auto items = uninstall_text_items(state.page);
  // Text comes after the shapes, which would otherwise cover it.
  if (auto drawn = drawer.draw(frame, items); !drawn) return base::fail(drawn.error());
  return frame;
}

// The spans view static tables, so they stay valid after the call. An unknown page has no regions.
std::span<const HitRegion> uninstall_regions(UninstallPage page) {
  switch (page) {
    case UninstallPage::Confirm:
      return kConfirm;
    case UninstallPage::Uninstalling:
      return kUninstalling;
    case UninstallPage::Complete:
      return kComplete;
  }
  return {};
}

bool uninstall_drags_window(UninstallPage page, std::int32_t x, std::int32_t y) {
  return drags_window(uninstall_regions(page), kUninstallDragBandHeight, x, y);
}

bool uninstall_shows_hand(UninstallPage page, std::int32_t x, std::int32_t y) {
  static constexpr RegionKind kHand[] = {RegionKind::Close, RegionKind::Minimise, RegionKind::PrimaryButton,
                                         RegionKind::KeepButton};
  return on_region_of(uninstall_regions(page), kHand, x, y);
}

}  // namespace velmor::renderer
