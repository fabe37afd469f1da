/*
 * Checks PNG decoding into premultiplied pixels with blue first, encoding back, and the errors for
 * bad input. Test images are written with libpng directly, so the decoder meets palette, grey,
 * 1-bit and 16-bit layouts independently of encode_png. make_png owns the libpng structures and
 * write_into fills them, with append collecting the output in a byte vector. One test then edits
 * the finished bytes to forge a header.
 */
#include "installer-renderer/png_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>

namespace velmor::renderer {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Computes the CRC-32 that ends a PNG chunk, bit by bit. 0u - (c & 1u) is all ones when the low
// bit is set and zero otherwise, so the polynomial is applied without a branch.
std::uint32_t chunk_crc(const std::uint8_t* data, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// libpng calls this with each block of output; the pointer is the vector that write_into
// registered.
void append(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// Writes a PNG of any layout libpng supports; rows are given packed.
struct PngSpec {
  // Below 8 bits, pixels share a byte with the leftmost in the high bits: at depth 4, 0x01 is
  // index 0 and then index 1.
  png_uint_32 width = 0, height = 0;
  int bit_depth = 8;
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  std::vector<png_color> palette;
  std::vector<png_byte> transparency;
  std::vector<Bytes> rows;
};

bool write_into(const PngSpec& spec, png_structp png, png_infop info, Bytes& out) {
  // libpng reports an error by jumping back here, which makes the function return false. The jump
  // runs no destructors, so the objects that own memory belong to the caller.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Palette and transparency are set before png_write_info, which writes them out ahead of the
  // pixels.
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  if (!spec.transparency.empty()) {
    png_set_tRNS(png, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()), nullptr);
  }
  png_write_info(png, info);
  for (const auto& row : spec.rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  return true;
}

Bytes make_png(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = write_into(spec, png, info, out);
  // Runs after success and failure alike, since write_into returns in both cases.
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok);
  return out;
}

TEST(PngCodec, ConversionsOfEveryLayout) {
  // RGBA: the premultiplication example.
  auto rgba = decode_png(make_png({1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}, {{200, 100, 0, 128}}}));
  ASSERT_TRUE(rgba) << rgba.error().text();
  // Red 200 at alpha 128 is 200 * 128 / 255, about 100, and green 100 becomes 50.
  EXPECT_EQ(rgba->pixels, (Bytes{0, 50, 100, 128}));

  // A 4-bit palette image with transparency, as the option boxes are stored.
  PngSpec palette{2, 1, 4, PNG_COLOR_TYPE_PALETTE, {{255, 0, 0}, {0, 0, 255}}, {255, 0}, {{0x01}}};
  auto indexed = decode_png(make_png(palette));
  ASSERT_TRUE(indexed) << indexed.error().text();
  EXPECT_EQ(indexed->width, 2u);
  EXPECT_EQ(indexed->pixels, (Bytes{0, 0, 255, 255, 0, 0, 0, 0}));  // red opaque, blue fully transparent

  // 16-bit RGB reduced to 8 bits; grey and grey-alpha spread over the channels.
  auto deep = decode_png(make_png({1, 1, 16, PNG_COLOR_TYPE_RGB, {}, {}, {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00}}}));
  ASSERT_TRUE(deep) << deep.error().text();
  // Samples are stored high byte first, so 0x1234 becomes 0x12 and 0xABCD becomes 0xAB. A layout
  // without alpha decodes as opaque.
  EXPECT_EQ(deep->pixels, (Bytes{0xFF, 0xAB, 0x12, 255}));
  auto grey = decode_png(make_png({2, 1, 8, PNG_COLOR_TYPE_GRAY, {}, {}, {{7, 250}}}));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->pixels, (Bytes{7, 7, 7, 255, 250, 250, 250, 255}));
  auto grey_alpha = decode_png(make_png({1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {}, {}, {{255, 51}}}));
  ASSERT_TRUE(grey_alpha);
  EXPECT_EQ(grey_alpha->pixels, (Bytes{51, 51, 51, 51}));
  auto one_bit = decode_png(make_png({8, 1, 1, PNG_COLOR_TYPE_GRAY, {}, {}, {{0xA0}}}));
  ASSERT_TRUE(one_bit);
  // 0xA0 is 1010 0000 in bits: the first pixel is white and the second black.
  EXPECT_EQ(one_bit->pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(one_bit->pixel(1, 0), 0xFF000000u);
}

TEST(PngCodec, EncodingUndoesPremultiplicationAsFarAsItCan) {
  Surface s = Surface::blank(2, 1);
  // The second pixel has colour but no alpha, so there is no straight colour to recover and it
  // comes back as zeros.
  s.pixels = {0, 50, 100, 128, 9, 9, 9, 0};
  auto png = encode_png(s);
  ASSERT_TRUE(png) << png.error().text();
  auto back = decode_png(*png);
  ASSERT_TRUE(back);
  // Straight red 199, green 100, blue 0 at alpha 128, premultiplied again.
  EXPECT_EQ(back->pixels, (Bytes{0, 50, 100, 128, 0, 0, 0, 0}));

  // Opaque pixels survive exactly.
  Surface opaque = Surface::blank(3, 2);
  for (std::size_t i = 0; i < opaque.pixels.size(); ++i)
    opaque.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(i * 37);
  EXPECT_EQ(decode_png(encode_png(opaque).value()).value(), opaque);
}

TEST(PngCodec, BadInputIsAnError) {
  EXPECT_EQ(decode_png(Bytes{}).error().kind(), RenderError::Kind::Decode);
  auto png = make_png({1, 1, 8, PNG_COLOR_TYPE_RGB, {}, {}, {{1, 2, 3}}});
  // The closing chunk takes 12 bytes, so cutting 20 also removes the checksum and the last four
  // data bytes of the pixel chunk.
  auto truncated = decode_png(std::span(png).first(png.size() - 20));
  ASSERT_FALSE(truncated);
  EXPECT_TRUE(truncated.error().text().starts_with("PNG decode failed: ")) << truncated.error().text();
  // Byte 20 is the first of the height, after the 8-byte signature, the chunk's length and type,
  // and the width.
  png[20] ^= 0xFF;  // the header's checksum no longer matches
  EXPECT_EQ(decode_png(png).error().kind(), RenderError::Kind::Decode);

  // A header claiming 20000 x 20000 RGBA needs 1.6 GB: refused before allocating.
  auto huge = make_png({1, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {}, {}, {{1, 2, 3, 4}}});
  // 0x4E20 is 20000, written high byte first as PNG requires.
  const std::uint8_t dims[] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
  std::copy(std::begin(dims), std::end(dims), huge.begin() + 16);
  // The checksum covers the chunk's type and its 13 data bytes, 17 from offset 12, and is stored
  // at 29. Renewing it makes sure that the size, not a checksum mismatch, is what the decoder
  // refuses.
  const auto crc = chunk_crc(huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto refused = decode_png(huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), RenderError::Kind::Decode);

  EXPECT_EQ(RenderError(RenderError::Kind::UnsupportedColorType, "Indexed").text(),
            "unsupported decoded PNG color type: Indexed");
  EXPECT_EQ(RenderError(RenderError::Kind::DimensionOverflow).text(), "image dimensions overflowed");
  EXPECT_EQ(RenderError(RenderError::Kind::Encode, "x").text(), "PNG encode failed: x");
}

}  // namespace
}  // namespace velmor::renderer
