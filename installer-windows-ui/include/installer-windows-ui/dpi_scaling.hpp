#pragma once
// Logical (96 dpi) scenes on physical pixels.

#include <cstdint>
#include <expected>
#include <optional>

#include "installer-renderer/surface.hpp"
#include "installer-windows-ui/scene.hpp"
#include "installer-windows-ui/ui_error.hpp"

namespace velmor::ui {

// floor((n * dpi + 48) / 96); nothing when dpi is 0 or the result needs more
// than 32 bits.
std::optional<std::uint32_t> to_physical(std::uint32_t logical, std::uint32_t dpi);

// Rounds half away from zero; unchanged at dpi 0.
std::int32_t to_logical(std::int32_t physical, std::uint32_t dpi);

// A window's frames, kept so that a frame allocates nothing once the sizes settle.
struct FrameBuffers {
  renderer::Surface logical;
  renderer::Surface physical;
};

// The scene's frame, scaled with nearest-neighbour sampling unless dpi is 96;
// it lives in `buffers` until the next call.
std::expected<const renderer::Surface*, UiError> render_at_dpi(Scene& scene, std::uint32_t dpi, FrameBuffers& buffers);

}  // namespace velmor::ui
