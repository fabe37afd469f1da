#pragma once
// The four pages of the setup window, drawn from a small state record and
// the controller's texts over the skin's animated background.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-renderer/hit_regions.hpp"
#include "installer-renderer/pages.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-renderer/text_item.hpp"

namespace velmor::renderer {

enum class DriveKind { Hdd = 0, Ssd = 1, Nvme = 2, Unknown = 3 };

// What the path field shows for the drive ("HDD", "SSD", "NVMe"; empty when unknown).
std::string_view drive_kind_label(DriveKind kind);

struct SetupSceneState {
  std::uint64_t frame_index = 0;
  std::uint8_t progress = 0;  // above 100 draws as 100
  Page page = Page::Welcome;
  bool consent = false;
  bool auto_start = false;
  bool desktop_shortcut = false;
};

struct SetupSceneTexts {
  std::string disk_space_line;
  std::string install_path;
  DriveKind drive_kind = DriveKind::Unknown;
  std::string status_line;
  std::optional<std::string> percent_text;  // "已安装<progress>%" when absent
  std::string version_text;
};

// 522 × 300, or 522 × 422 for custom; nothing for a page that does not exist.
std::optional<Rect> setup_page_size(Page page);

base::Result<Surface> render_setup_frame(std::string_view skin, const SetupSceneState& state,
                                         const SetupSceneTexts& texts, TextDrawer& drawer);
// The same frame drawn into `frame`, whose buffer is reused: what a window
// drawing every tick uses. On failure the frame's content is unspecified.
base::Status render_setup_frame(Surface& frame, std::string_view skin, const SetupSceneState& state,
                                const SetupSceneTexts& texts, TextDrawer& drawer);

// The text items of a frame, in drawing order.
std::vector<TextItem> setup_text_items(const SetupSceneState& state, const SetupSceneTexts& texts);

// Rows above this drag the window wherever no region is.
inline constexpr std::int32_t kSetupDragBandHeight = 172;

std::span<const HitRegion> setup_regions(Page page);
bool setup_drags_window(Page page, std::int32_t x, std::int32_t y);
bool setup_shows_hand(Page page, std::int32_t x, std::int32_t y);

// Fill width and head position of the installing page's progress bar.
std::int32_t setup_progress_fill_width(std::uint8_t progress);
std::int32_t setup_progress_head_x(std::uint8_t progress);

}  // namespace velmor::renderer
