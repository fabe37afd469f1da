#include "installer-renderer/setup_scene.hpp"

#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/skins.hpp"

namespace velmor::renderer {

namespace {

constexpr std::int32_t kWidth = 522;

const HitRegion kWelcome[] = {
    {RegionKind::Close, {492, 172, 22, 22}},         {RegionKind::PrimaryButton, {318, 196, 144, 52}},
    {RegionKind::Consent, {63, 262, 126, 17}},       {RegionKind::PrivacyLink, {189, 263, 100, 17}},
    {RegionKind::CustomToggle, {398, 253, 100, 33}},
};
// Browse lies inside PathField and must come after it: region_at searches from the end, so the
// reverse order would hide the button. Consent ends at x = 189, where PrivacyLink starts.
const HitRegion kCustom[] = {
    {RegionKind::Close, {492, 172, 22, 22}},
    {RegionKind::PrimaryButton, {318, 196, 144, 52}},
    {RegionKind::Consent, {63, 262, 126, 17}},
    {RegionKind::PrivacyLink, {189, 263, 100, 17}},
    {RegionKind::CustomToggle, {398, 253, 100, 33}},
    {RegionKind::PathField, {63, 313, 435, 28}},
    {RegionKind::Browse, {471, 316, 22, 22}},
    {RegionKind::AutoStart, {63, 387, 84, 16}},
    {RegionKind::DesktopShortcut, {167, 387, 136, 16}},
};
const HitRegion kInstalling[] = {
    {RegionKind::Close, {492, 172, 22, 22}},
    {RegionKind::StatusText, {179, 248, 257, 16}},
    {RegionKind::PercentText, {440, 248, 72, 16}},
    {RegionKind::ProgressBar, {176, 265, 336, 28}},
};
// The button sits one pixel higher than on the welcome page, matching where its image is drawn.
const HitRegion kComplete[] = {
    {RegionKind::Close, {492, 172, 22, 22}},
    {RegionKind::PrimaryButton, {318, 195, 144, 52}},
};

// Indexed by Image, so names and enumerators must stay in the same order. A mismatch still
// compiles and draws the wrong picture.
constexpr std::string_view kImageNames[] = {
    "close_btn.png", "start.png",  "open_btn.png",   "opt_nor.png",       "opt_sel.png",        "down.png",
    "up.png",        "folder.png", "process_bg.png", "process_light.png", "process_header.png",
};
enum Image { CloseButton, Start, OpenButton, OptionOff, OptionOn, Down, Up, Folder, Track, Fill, Head, kImageCount };

TextItem item(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::string text, std::int32_t size,
              std::uint8_t r, std::uint8_t g, std::uint8_t b, HorizontalAlign ha, VerticalAlign va) {
  return TextItem{x, y, w, h, std::move(text), size, r, g, b, ha, va};
}

}  // namespace

// Only the custom page is taller, to fit the path field and options below the common part. The
// background image must have exactly this size.
std::optional<Rect> setup_page_size(Page page) {
  switch (page) {
    case Page::Welcome:
    case Page::Installing:
    case Page::Complete:
      return Rect{0, 0, kWidth, 300};
    case Page::Custom:
      return Rect{0, 0, kWidth, 422};
  }
  return std::nullopt;
}

// 3.32 pixels per percent, multiplied before dividing to keep the fraction: 50 gives 166 and 100
// gives 332. Starting at x = 178, a full bar ends at 510, two pixels inside each end of the
// 336-pixel ProgressBar region.
std::int32_t setup_progress_fill_width(std::uint8_t progress) { return progress <= 100 ? progress * 83 / 25 : 332; }

// The head starts at 165 and moves 3.36 pixels per percent: 50 gives 333 and 99 gives 497. From
// 100 on it rests at 500, not the 501 the formula would give.
std::int32_t setup_progress_head_x(std::uint8_t progress) { return progress < 100 ? 165 + progress * 336 / 100 : 500; }

std::string_view drive_kind_label(DriveKind kind) {
  switch (kind) {
    case DriveKind::Hdd:
      return "HDD";
    case DriveKind::Ssd:
      return "SSD";
    case DriveKind::Nvme:
      return "NVMe";
    case DriveKind::Unknown:
      break;
  }
  return {};
}

// Builds the texts for one page in drawing order. The positions match the region tables, so the
// link text at x = 189 lies on PrivacyLink.
std::vector<TextItem> setup_text_items(const SetupSceneState& s, const SetupSceneTexts& t) {
  using H = HorizontalAlign;
  using V = VerticalAlign;
  std::vector<TextItem> items;
  if (s.page == Page::Welcome || s.page == Page::Custom) {
    // The sentence is split in two because an item has one colour; the first part ends at 85 + 104
    // = 189, where the link begins.
    items.push_back(item(85, 263, 104, 16, "请您阅读并同意", 14, 255, 255, 255, H::Left, V::Bottom));
    items.push_back(item(189, 263, 100, 17, "用户隐私协议", 14, 255, 197, 0, H::Left, V::Bottom));
    items.push_back(item(398, 253, 80, 28, "自定义安装", 14, 255, 197, 0, H::Left, V::Bottom));
  }
  if (s.page == Page::Custom) {
    const bool known = t.drive_kind != DriveKind::Unknown;
    // A known drive kind puts a badge at x = 73 to 115, so the path moves right to 119. Both forms
    // end at x = 463, short of the Browse button at 471.
    items.push_back(known ? item(119, 317, 344, 20, t.install_path, 14, 255, 255, 255, H::Left, V::Centre)
                          : item(73, 317, 390, 20, t.install_path, 14, 255, 255, 255, H::Left, V::Centre));
    items.push_back(item(63, 353, 435, 22, t.disk_space_line, 14, 153, 152, 154, H::Left, V::Centre));
    items.push_back(item(87, 387, 60, 16, "开机启动", 14, 255, 255, 255, H::Left, V::Centre));
    items.push_back(item(191, 387, 112, 16, "创建桌面快捷方式", 14, 255, 255, 255, H::Left, V::Centre));
    const auto badge = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b) {
      items.push_back(
          item(73, 317, 42, 20, std::string(drive_kind_label(t.drive_kind)), 14, r, g, b, H::Left, V::Centre));
    };
    switch (t.drive_kind) {
      case DriveKind::Hdd:
        badge(239, 83, 80);
        break;
      case DriveKind::Ssd:
        badge(255, 152, 0);
        break;
      case DriveKind::Nvme:
        badge(76, 201, 112);
        break;
      case DriveKind::Unknown:
        break;
    }
  }
  if (s.page == Page::Installing) {
    const unsigned shown = s.progress > 100 ? 100u : s.progress;
    items.push_back(item(179, 248, 257, 16, t.status_line, 12, 255, 255, 255, H::Left, V::Centre));
    // A supplied percent text replaces the built one and is shown as given; only the built one is
    // capped at 100.
    items.push_back(item(440, 248, 72, 16, t.percent_text.value_or("已安装" + std::to_string(shown) + "%"), 12, 255,
                         255, 255, H::Right, V::Centre));
  }
  if (!t.version_text.empty()) {
    items.push_back(item(63, 227, 56, 22, t.version_text, 12, 255, 255, 255, H::Centre, V::Centre));
  }
  return items;
}

// Draws into a surface of its own, so a failure hands back no half-drawn frame.
base::Result<Surface> render_setup_frame(std::string_view skin, const SetupSceneState& s, const SetupSceneTexts& t,
                                         TextDrawer& drawer) {
  Surface frame;
  if (auto drawn = render_setup_frame(frame, skin, s, t, drawer); !drawn) return base::fail(drawn.error());
  return frame;
}

// Draws into the caller's surface. Everything that can fail in loading comes before frame.assign,
// so such a failure leaves frame untouched; a later one can leave it partly drawn.
base::Status render_setup_frame(Surface& frame, std::string_view skin, const SetupSceneState& s,
                                const SetupSceneTexts& t, TextDrawer& drawer) {
  auto tree = skin_tree(skin);
  if (!tree) return base::fail(tree.error());
  const auto size = setup_page_size(s.page);
  if (!size) return base::fail(RenderError(RenderError::Kind::OverlayOutOfBounds).text());
  auto count = count_frames(**tree, page_name(s.page));
  if (!count) return base::fail(count.error());
  auto background =
      load_image(**tree, skin, frame_image_path(s.page, static_cast<std::size_t>(s.frame_index % *count)));
  if (!background) return base::fail(background.error());
  // All images are loaded whatever the page, so a missing one fails every page. Holding them here
  // keeps them alive even if the cache evicts one meanwhile.
  SharedSurface images[kImageCount];
  const auto& setup = asset_tree(AssetTree::Setup);
  for (int i = 0; i < kImageCount; ++i) {
    auto loaded = load_image(setup, "setup", kImageNames[i]);
    if (!loaded) return base::fail(loaded.error());
    images[i] = std::move(*loaded);
  }
  const auto& bg = **background;
  // The overlays use fixed coordinates, so a background of another size is refused.
  if (bg.width != static_cast<std::uint32_t>(size->width) || bg.height != static_cast<std::uint32_t>(size->height)) {
    return base::fail(RenderError(RenderError::Kind::OverlayOutOfBounds).text());
  }

  frame.assign(bg);
  // The first failing operation decides.
  std::optional<RenderError> error;
  // Later operations still run after a failure, but only the first error is kept and reported.
  const auto check = [&](DrawResult r) {
    if (!r && !error) error = r.error();
  };
  check(draw_scaled(frame, *images[CloseButton], {0, 0, 22, 22}, {492, 172, 22, 22}));
  // This plate is painted even when there is no version text to put on it.
  check(fill_rect(frame, {63, 227, 56, 22}, 0x4D000000));
  switch (s.page) {
    case Page::Installing: {
      check(draw_image(frame, *images[Track], 176, 265));
      if (s.progress > 0) {
        const auto w = setup_progress_fill_width(s.progress);
        // Source and target have the same width, so the bar is uncovered from the left instead of
        // stretched: 60 percent shows its first 199 pixels.
        check(draw_scaled(frame, *images[Fill], {0, 0, w, 28}, {178, 265, w, 28}));
      }
      // Drawn after the fill so that it covers the fill's right end.
      check(draw_image(frame, *images[Head], setup_progress_head_x(s.progress), 265));
      break;
    }
    case Page::Complete:
      check(draw_image(frame, *images[OpenButton], 318, 195));
      break;
    // Welcome and Custom share these controls; the arrow points up while the custom part is open.
    default: {
      check(draw_image(frame, *images[Start], 318, 196));
      check(draw_image(frame, *images[s.consent ? OptionOn : OptionOff], 63, 262));
      check(draw_image(frame, *images[s.page == Page::Custom ? Up : Down], 480, 264));
      if (s.page == Page::Custom) {
        check(draw_border(frame, {63, 313, 435, 28}));
        check(draw_image(frame, *images[Folder], 471, 316));
        check(draw_image(frame, *images[s.auto_start ? OptionOn : OptionOff], 63, 387));
        check(draw_image(frame, *images[s.desktop_shortcut ? OptionOn : OptionOff], 167, 387));
      }
      break;
    }
  }
  if (error) return base::fail(error->text());
  const auto items = setup_text_items(s, t);
  return drawer.draw(frame, items);
}

// The spans refer to static tables and stay valid for the whole run. An unknown page has no
// regions.
std::span<const HitRegion> setup_regions(Page page) {
  switch (page) {
    case Page::Welcome:
      return kWelcome;
    case Page::Custom:
      return kCustom;
    case Page::Installing:
      return kInstalling;
    case Page::Complete:
      return kComplete;
  }
  return {};
}

bool setup_drags_window(Page page, std::int32_t x, std::int32_t y) {
  return drags_window(setup_regions(page), kSetupDragBandHeight, x, y);
}

bool setup_shows_hand(Page page, std::int32_t x, std::int32_t y) {
  static constexpr RegionKind kHand[] = {RegionKind::Close,       RegionKind::PrimaryButton, RegionKind::Consent,
                                         RegionKind::PrivacyLink, RegionKind::CustomToggle,  RegionKind::Browse};
  return on_region_of(setup_regions(page), kHand, x, y);
}

}  // namespace velmor::renderer
