#pragma once
// The three pages of the uninstall window, drawn from a small state record.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-renderer/hit_regions.hpp"
#include "installer-renderer/pages.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-renderer/text_item.hpp"

namespace velmor::renderer {

struct UninstallSceneState {
  bool delete_game_files = false;
  UninstallPage page = UninstallPage::Confirm;
  std::optional<RegionKind> under_pointer = std::nullopt;
  std::uint8_t progress = 0;  // above 100 draws as 100
};

inline constexpr std::int32_t kUninstallWidth = 600;
inline constexpr std::int32_t kUninstallHeight = 424;

base::Result<Surface> render_uninstall_frame(const UninstallSceneState& state, TextDrawer& drawer);

// Rows above this drag the window wherever no region is.
inline constexpr std::int32_t kUninstallDragBandHeight = 67;

std::vector<TextItem> uninstall_text_items(UninstallPage page);
std::span<const HitRegion> uninstall_regions(UninstallPage page);
bool uninstall_drags_window(UninstallPage page, std::int32_t x, std::int32_t y);
bool uninstall_shows_hand(UninstallPage page, std::int32_t x, std::int32_t y);
std::int32_t uninstall_progress_width(std::uint8_t progress);

}  // namespace velmor::renderer
