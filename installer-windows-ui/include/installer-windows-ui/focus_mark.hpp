#pragma once
// The keyboard focus mark the window draws over a scene's frame: a gold
// outline just outside the focused region, so that the scene's own pixels
// stay untouched beneath the region.

#include <cstdint>

#include "installer-renderer/surface.hpp"

namespace velmor::ui {

// Outline width and gap to the region, in logical pixels.
inline constexpr std::int32_t kFocusMarkWidth = 2;
inline constexpr std::int32_t kFocusMarkGap = 1;
inline constexpr std::uint32_t kFocusMarkColour = 0xFFFFC500;  // 0xAARRGGBB, opaque

// Draws the mark of `region` (logical pixels) onto `frame`, which is drawn
// at `dpi`; what falls outside the frame is clipped.
void draw_focus_mark(renderer::Surface& frame, const renderer::Rect& region, std::uint32_t dpi);

}  // namespace velmor::ui
