#pragma once
// The three pages of the uninstall window, drawn from a four-byte state.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-renderer/hit_regions.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-renderer/text_item.hpp"

namespace velmor::renderer {

// Byte 0 bit 0: delete game files ticked; 1: page (confirm, uninstalling,
// complete); 2: region kind under the pointer, 15 for none; 3: progress.
using UninstallSceneState = std::array<std::uint8_t, 4>;

inline constexpr std::int32_t kUninstallWidth = 600;
inline constexpr std::int32_t kUninstallHeight = 424;

base::Result<Surface> render_uninstall_frame(const UninstallSceneState& state, TextDrawer& drawer);

std::vector<TextItem> uninstall_text_items(std::uint8_t page);
std::span<const HitRegion> uninstall_regions(std::uint8_t page);
// y ≤ 66 and in no region.
bool uninstall_drags_window(std::uint8_t page, std::int32_t x, std::int32_t y);
bool uninstall_shows_hand(std::uint8_t page, std::int32_t x, std::int32_t y);
std::int32_t uninstall_progress_width(std::uint8_t progress);

}  // namespace velmor::renderer
