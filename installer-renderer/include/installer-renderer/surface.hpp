#pragma once
// Plain 32-bit premultiplied BGRA bitmaps and the few drawing operations the
// scenes need. Integer arithmetic only, no clipping: a rectangle outside its
// surface is an error, so a frame is bit-identical wherever it is rendered.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velmor::renderer {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Surface {
  std::vector<std::uint8_t> pixels;  // blue, green, red, alpha; stride = width * 4
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static Surface blank(std::uint32_t width, std::uint32_t height);
  // Blank again at a size, in the buffer it already has when that is large enough.
  void reset(std::uint32_t width, std::uint32_t height);
  // A copy of `other` in this surface's own buffer.
  void assign(const Surface& other);
  // Colour as 0xAARRGGBB, premultiplied.
  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const;
  bool operator==(const Surface&) const = default;
};

// A straight colour channel as a surface stores it beside alpha `a`.
inline std::uint8_t premultiplied(std::uint32_t c, std::uint32_t a) {
  return static_cast<std::uint8_t>((c * a + 127) / 255);
}

class RenderError {
 public:
  enum class Kind { Decode, UnsupportedColorType, DimensionOverflow, Encode, OverlayOutOfBounds };
  explicit RenderError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind() const { return kind_; }
  std::string text() const;
  bool operator==(const RenderError&) const = default;

 private:
  Kind kind_;
  std::string detail_;  // the decoder's or encoder's message, or the colour type's name
};

using DrawResult = std::expected<void, RenderError>;

inline constexpr std::uint32_t kBorderColor = 0xFFBDBDBD;

// Source-over: min(255, s + floor((d * (255 - sa) + 127) / 255)) per channel.
inline std::uint8_t blend_channel(std::uint8_t s, std::uint8_t d, std::uint8_t sa) {
  const std::uint32_t v = static_cast<std::uint32_t>(d) * (255u - sa);
  const std::uint32_t r = s + (((v + 127u) * 32897u) >> 23);
  return static_cast<std::uint8_t>(r > 255u ? 255u : r);
}

bool is_valid_rect(const Surface& surface, const Rect& rect);

DrawResult fill_rect(Surface& surface, const Rect& rect, std::uint32_t color);
DrawResult draw_border(Surface& surface, const Rect& rect);
DrawResult draw_image(Surface& destination, const Surface& source, std::int32_t x, std::int32_t y);
DrawResult draw_scaled(Surface& destination, const Surface& source, const Rect& from, const Rect& to);
DrawResult draw_nine_slice(Surface& destination, const Surface& source, const Rect& to);
DrawResult draw_three_slice(Surface& destination, const Surface& source, const Rect& to);

}  // namespace velmor::renderer
