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

// The scene's frame, scaled with nearest-neighbour sampling unless dpi is 96.
std::expected<renderer::Surface, UiError> render_at_dpi(Scene& scene, std::uint32_t dpi);

}  // namespace velmor::ui
