/*
 * Draws a rectangular outline around a region given in logical units, straight into a frame of
 * physical pixels. The region is widened by the gap and the line width, its edges are scaled to
 * the DPI, and four clipped bands are filled. Pixels are overwritten, not blended, so the corners
 * where bands overlap come out the same.
 */
#include "installer-windows-ui/focus_mark.hpp"

#include <algorithm>

namespace velmor::ui {

namespace {

// As to_physical rounds, for any sign.
std::int64_t physical(std::int64_t logical, std::uint32_t dpi) {
  const auto scaled = logical * static_cast<std::int64_t>(dpi) + 48;
  // Rounds down below zero too, where plain division would round up: -5 at 120 DPI gives -552,
  // then -(647 / 96) = -6.
  return scaled >= 0 ? scaled / 96 : -((-scaled + 95) / 96);
}

void fill(renderer::Surface& frame, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // Clipping lets a mark run past the frame; a band wholly outside leaves an empty loop.
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, frame.width);
  y1 = std::min<std::int64_t>(y1, frame.height);
  const std::uint8_t bgra[4] = {kFocusMarkColour & 0xFF, (kFocusMarkColour >> 8) & 0xFF,
                                (kFocusMarkColour >> 16) & 0xFF, kFocusMarkColour >> 24};
  for (auto y = y0; y < y1; ++y) {
    for (auto x = x0; x < x1; ++x) {
      std::copy_n(bgra, 4, frame.pixels.begin() + (y * frame.width + x) * 4);
    }
  }
}

}  // namespace

void draw_focus_mark(renderer::Surface& frame, const renderer::Rect& region, std::uint32_t dpi) {
  const std::int64_t out = kFocusMarkGap + kFocusMarkWidth;
  const auto left = physical(region.x - out, dpi), top = physical(region.y - out, dpi);
  const auto right = physical(static_cast<std::int64_t>(region.x) + region.width + out, dpi);
  const auto bottom = physical(static_cast<std::int64_t>(region.y) + region.height + out, dpi);
  // At least one pixel, so that a low DPI can't make the line vanish.
  const auto line = std::max<std::int64_t>(1, physical(kFocusMarkWidth, dpi));
  fill(frame, left, top, right, top + line);
  fill(frame, left, bottom - line, right, bottom);
  fill(frame, left, top, left + line, bottom);
  fill(frame, right - line, top, right, bottom);
}

}  // namespace velmor::ui
