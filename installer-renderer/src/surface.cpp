/*
 * Draws into memory buffers of four bytes a pixel, stored blue, green, red, alpha. Borders go
 * through fill_rect, and whole, nine-slice and three-slice images through draw_scaled; those two
 * do the blending and check their rectangles before touching a pixel. A rectangle that does not
 * fit comes back as OverlayOutOfBounds, not clipped. Rows follow one another without padding,
 * which the index arithmetic relies on.
 */
#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

namespace {

std::unexpected<RenderError> out_of_bounds() {
  return std::unexpected(RenderError(RenderError::Kind::OverlayOutOfBounds));
}

Rect whole(const Surface& s) { return {0, 0, static_cast<std::int32_t>(s.width), static_cast<std::int32_t>(s.height)}; }

}  // namespace

Surface Surface::blank(std::uint32_t width, std::uint32_t height) {
  Surface s;
  s.reset(width, height);
  return s;
}

void Surface::reset(std::uint32_t w, std::uint32_t h) {
  width = w;
  height = h;
  // Widening w first makes the whole product size_t arithmetic, not 32-bit. Zero bytes give
  // transparent black.
  pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
}

void Surface::assign(const Surface& other) {
  width = other.width;
  height = other.height;
  // Copies into the existing buffer, so a surface refilled with one of the same size needs no new
  // allocation.
  pixels.assign(other.pixels.begin(), other.pixels.end());
}

// The caller keeps x and y inside the surface; there is no check here. Bytes 0, 50, 100, 128 come
// back as 0x80643200, alpha in the top byte.
std::uint32_t Surface::pixel(std::uint32_t x, std::uint32_t y) const {
  const auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
  return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

std::string RenderError::text() const {
  switch (kind_) {
    case Kind::Decode:
      return "PNG decode failed: " + detail_;
    case Kind::UnsupportedColorType:
      return "unsupported decoded PNG color type: " + detail_;
    case Kind::DimensionOverflow:
      return "image dimensions overflowed";
    case Kind::Encode:
      return "PNG encode failed: " + detail_;
    case Kind::OverlayOutOfBounds:
      return "overlay lies outside the destination surface";
  }
  return "overlay lies outside the destination surface";
}

// Sums are made in 64 bits so that x + width near INT32_MAX cannot wrap. Empty rectangles pass,
// even at the far edge: x 600 with width 0 fits a surface 600 wide.
bool is_valid_rect(const Surface& s, const Rect& r) {
  if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0) return false;
  return static_cast<std::int64_t>(r.x) + r.width <= static_cast<std::int64_t>(s.width) &&
         static_cast<std::int64_t>(r.y) + r.height <= static_cast<std::int64_t>(s.height);
}

DrawResult fill_rect(Surface& s, const Rect& r, std::uint32_t color) {
  if (!is_valid_rect(s, r)) return out_of_bounds();
  // Unpacks 0xAARRGGBB into the surface's byte order. c[3] is the source alpha for the four
  // channels, the alpha channel included.
  const std::uint8_t c[4] = {static_cast<std::uint8_t>(color), static_cast<std::uint8_t>(color >> 8),
                             static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 24)};
  for (std::int32_t y = 0; y < r.height; ++y) {
    auto* p = &s.pixels[(static_cast<std::size_t>(r.y + y) * s.width + r.x) * 4];
    for (std::int32_t x = 0; x < r.width; ++x, p += 4) {
      for (int k = 0; k < 4; ++k) p[k] = blend_channel(c[k], p[k], c[3]);
    }
  }
  return {};
}

DrawResult draw_border(Surface& s, const Rect& r) {
  if (!is_valid_rect(s, r)) return out_of_bounds();
  // Without this, the one-pixel top row of a rectangle with no height would still be drawn.
  if (r.width == 0 || r.height == 0) return {};
  // Opaque: writing and blending give the same pixels.
  (void)fill_rect(s, {r.x, r.y, r.width, 1}, kBorderColor);
  if (r.height > 1) (void)fill_rect(s, {r.x, r.y + r.height - 1, r.width, 1}, kBorderColor);
  // The corners belong to the top and bottom rows, so the sides start one row down and end one row
  // early. Height 3 leaves sides of one pixel, height 2 leaves none.
  if (r.height > 2) {
    (void)fill_rect(s, {r.x, r.y + 1, 1, r.height - 2}, kBorderColor);
    if (r.width > 1) (void)fill_rect(s, {r.x + r.width - 1, r.y + 1, 1, r.height - 2}, kBorderColor);
  }
  return {};
}

// Scales by nearest pixel, rounding down: 4 source columns over 8 give 0, 0, 1, 1, 2, 2, 3, 3. As
// j stays below to.width, sx stays inside from.
DrawResult draw_scaled(Surface& d, const Surface& src, const Rect& from, const Rect& to) {
  if (!is_valid_rect(src, from) || !is_valid_rect(d, to)) return out_of_bounds();
  // An empty source has no pixel for the mapping to read, so it draws nothing and counts as
  // success.
  if (from.width == 0 || from.height == 0 || to.width == 0 || to.height == 0) return {};
  const bool unscaled = from.width == to.width && from.height == to.height;
  for (std::int32_t i = 0; i < to.height; ++i) {
    const std::int64_t sy = from.y + (unscaled ? i : static_cast<std::int64_t>(from.height) * i / to.height);
    const auto* row = &src.pixels[static_cast<std::size_t>(sy) * src.width * 4];
    auto* out = &d.pixels[(static_cast<std::size_t>(to.y + i) * d.width + to.x) * 4];
    for (std::int32_t j = 0; j < to.width; ++j, out += 4) {
      const std::int64_t sx = from.x + (unscaled ? j : static_cast<std::int64_t>(j) * from.width / to.width);
      const auto* p = &row[static_cast<std::size_t>(sx) * 4];
      const std::uint8_t sa = p[3];
      // Opaque pixels are copied without blending and all-zero ones leave the destination alone. A
      // pixel with zero alpha but some colour is still blended.
      if (sa == 255) {
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      } else if (sa != 0 || (p[0] | p[1] | p[2]) != 0) {
        for (int k = 0; k < 4; ++k) out[k] = blend_channel(p[k], out[k], sa);
      }
    }
  }
  return {};
}

DrawResult draw_image(Surface& d, const Surface& src, std::int32_t x, std::int32_t y) {
  const auto w = static_cast<std::int64_t>(src.width), h = static_cast<std::int64_t>(src.height);
  // Keeps the narrowing casts here and in whole() from changing the size.
  if (w > INT32_MAX || h > INT32_MAX) return out_of_bounds();
  return draw_scaled(d, src, whole(src), {x, y, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)});
}

// The 4 x 4 corners keep their size, the edges stretch along one axis and the centre along both.
// With a source exactly 8 wide, w - 8 is 0 and the pieces between the corners draw nothing.
DrawResult draw_nine_slice(Surface& d, const Surface& src, const Rect& to) {
  if (src.width < 8 || src.height < 8 || to.width < 8 || to.height < 8 || src.width > INT32_MAX ||
      src.height > INT32_MAX) {
    return out_of_bounds();
  }
  const auto w = static_cast<std::int32_t>(src.width), h = static_cast<std::int32_t>(src.height);
  const std::pair<Rect, Rect> pieces[] = {
      {{0, 0, 4, 4}, {to.x, to.y, 4, 4}},
      {{4, 0, w - 8, 4}, {to.x + 4, to.y, to.width - 8, 4}},
      {{w - 4, 0, 4, 4}, {to.x + to.width - 4, to.y, 4, 4}},
      {{0, 4, 4, h - 8}, {to.x, to.y + 4, 4, to.height - 8}},
      {{4, 4, w - 8, h - 8}, {to.x + 4, to.y + 4, to.width - 8, to.height - 8}},
      {{w - 4, 4, 4, h - 8}, {to.x + to.width - 4, to.y + 4, 4, to.height - 8}},
      {{0, h - 4, 4, 4}, {to.x, to.y + to.height - 4, 4, 4}},
      {{4, h - 4, w - 8, 4}, {to.x + 4, to.y + to.height - 4, to.width - 8, 4}},
      {{w - 4, h - 4, 4, 4}, {to.x + to.width - 4, to.y + to.height - 4, 4, 4}},
  };
  for (const auto& [from, into] : pieces) {
    // Pieces drawn before a failure stay in d, as when the target hangs over the right edge and
    // the top left corner still fits.
    if (auto r = draw_scaled(d, src, from, into); !r) return r;
  }
  return {};
}

// The first and last source columns stay one pixel wide and the rest stretches between them;
// height stretches throughout. A target 2 wide gets just the two ends, and a narrower one is
// refused.
DrawResult draw_three_slice(Surface& d, const Surface& src, const Rect& to) {
  if (src.width < 2 || to.width < 2 || src.width > INT32_MAX || src.height > INT32_MAX) return out_of_bounds();
  const auto w = static_cast<std::int32_t>(src.width), h = static_cast<std::int32_t>(src.height);
  if (auto r = draw_scaled(d, src, {0, 0, 1, h}, {to.x, to.y, 1, to.height}); !r) return r;
  if (auto r = draw_scaled(d, src, {1, 0, w - 2, h}, {to.x + 1, to.y, to.width - 2, to.height}); !r) return r;
  return draw_scaled(d, src, {w - 1, 0, 1, h}, {to.x + to.width - 1, to.y, 1, to.height});
}

}  // namespace velmor::renderer
