/*
 * Converts between logical units, 96 to the inch, and physical pixels, and renders a scene at the
 * window's DPI. The scene is drawn at logical size first; at another DPI that picture is stretched
 * into a second buffer. Both buffers belong to the caller, and the returned surface points into
 * one of them, so it lasts no longer than they do.
 */
#include "installer-windows-ui/dpi_scaling.hpp"

#include <limits>

namespace velmor::ui {

std::optional<std::uint32_t> to_physical(std::uint32_t logical, std::uint32_t dpi) {
  if (dpi == 0) return std::nullopt;
  // Adding 48, half of 96, rounds to nearest: 3 at 144 DPI gives (432 + 48) / 96 = 5. The product
  // needs 64 bits.
  const std::uint64_t scaled = (static_cast<std::uint64_t>(logical) * dpi + 48) / 96;
  if (scaled > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(scaled);
}

std::int32_t to_logical(std::int32_t physical, std::uint32_t dpi) {
  if (dpi == 0) return physical;
  const std::int64_t p = physical, half = dpi / 2;
  // Division truncates towards zero, so half is added or subtracted by sign: at 192 DPI, 3 gives 2
  // and -3 gives -2.
  const std::int64_t v = p >= 0 ? (p * 96 + half) / dpi : (p * 96 - half) / static_cast<std::int64_t>(dpi);
  return static_cast<std::int32_t>(v);
}

std::expected<const renderer::Surface*, UiError> render_at_dpi(Scene& scene, std::uint32_t dpi, FrameBuffers& buffers) {
  auto* logical = &buffers.logical;
  if (auto drawn = scene.render(*logical); !drawn) return std::unexpected(drawn.error());
  if (dpi == 96) return logical;
  const auto overflow =
      UiError::controller(renderer::RenderError(renderer::RenderError::Kind::DimensionOverflow).text());
  const auto width = to_physical(logical->width, dpi), height = to_physical(logical->height, dpi);
  // The Rects below hold signed 32-bit sizes, so larger ones are refused before the casts.
  if (!width || !height || *width > INT32_MAX || *height > INT32_MAX || logical->width > INT32_MAX ||
      logical->height > INT32_MAX) {
    return std::unexpected(overflow);
  }
  auto& physical = buffers.physical;
  physical.reset(*width, *height);
  const renderer::Rect from{0, 0, static_cast<std::int32_t>(logical->width),
                            static_cast<std::int32_t>(logical->height)};
  const renderer::Rect to{0, 0, static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
  if (auto drawn = renderer::draw_scaled(physical, *logical, from, to); !drawn) {
    return std::unexpected(UiError::controller(drawn.error().text()));
  }
  return &physical;
}

}  // namespace velmor::ui
