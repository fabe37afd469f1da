#pragma once
// PNG images to premultiplied surfaces and back.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

inline constexpr std::size_t kPngMemoryLimit = 67108864;

// Palette and low bit depths expanded, 16-bit samples reduced to 8; grey,
// grey-alpha, RGB and RGBA become premultiplied BGRA.
std::expected<Surface, RenderError> decode_png(std::span<const std::uint8_t> bytes);

// 8-bit RGBA with the encoder's default compression and filtering.
std::expected<std::vector<std::uint8_t>, RenderError> encode_png(const Surface& surface);

}  // namespace velmor::renderer
