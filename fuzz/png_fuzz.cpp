// Skin images through the PNG decoder: a decoded surface has exactly its
// pixels, premultiplied, and encodes again.
#include <cstdint>
#include <cstdlib>

#include "installer-renderer/png_codec.hpp"

// Decodes the input, checks the surface's size and colours, then encodes it and decodes the
// result. The second surface is compared by width and height alone, not by pixel values.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::renderer;
  auto decoded = decode_png(std::span<const std::uint8_t>(data, size));
  if (!decoded) {
    if (decoded.error().text().empty()) std::abort();
    return 0;
  }
  const auto& s = *decoded;
  // The product is computed in size_t; a 2 by 3 surface must hold 24 bytes.
  if (s.width == 0 || s.height == 0 || s.pixels.size() != std::size_t{s.width} * s.height * 4) std::abort();
  if (s.pixels.size() > kPngMemoryLimit) std::abort();
  for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
    const auto alpha = s.pixels[i + 3];
    // No colour may exceed its alpha, so a fully transparent pixel must be all zero.
    if (s.pixels[i] > alpha || s.pixels[i + 1] > alpha || s.pixels[i + 2] > alpha) std::abort();
  }
  auto encoded = encode_png(s);
  if (!encoded) std::abort();
  auto again = decode_png(*encoded);
  if (!again || again->width != s.width || again->height != s.height) std::abort();
  return 0;
}
