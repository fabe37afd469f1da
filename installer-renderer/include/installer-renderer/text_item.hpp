#pragma once
// Single-line texts the scenes ask the platform to draw: the scenes decide
// what and where, the platform's font engine draws.

#include <cstdint>
#include <span>
#include <string>

#include "installer-base/result.hpp"
#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

enum class HorizontalAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };
enum class VerticalAlign : std::uint8_t { Top = 0, Centre = 1, Bottom = 2 };

struct TextItem {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  std::string text;
  std::int32_t size = 0;  // character height in pixels
  std::uint8_t red = 0, green = 0, blue = 0;
  HorizontalAlign horizontal = HorizontalAlign::Left;
  VerticalAlign vertical = VerticalAlign::Top;
  bool operator==(const TextItem&) const = default;
};

class TextDrawer {
 public:
  virtual ~TextDrawer() = default;
  // Draws the items in order; on failure the surface is left as it was.
  virtual base::Status draw(Surface& surface, std::span<const TextItem> items) = 0;
};

}  // namespace velmor::renderer
