/*
 * Converts between PNG bytes and surfaces through libpng, with input and output held in memory.
 * PNG pixels are straight-alpha RGBA while a surface holds premultiplied BGRA, so both directions
 * reorder and rescale the channels. A libpng error stores its message in Codec and jumps back into
 * read_png or write_png, which return false; the public function then builds a RenderError from
 * the message. Codec is declared before the libpng state in both callers, so it outlives the
 * pointers libpng keeps to it.
 */
#include "installer-renderer/png_codec.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "installer-base/wide_arithmetic.hpp"

namespace velmor::renderer {

namespace {

// libpng reports through callbacks and a longjmp; the message is kept here.
struct Codec {
  std::string message;
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::vector<std::uint8_t>* output = nullptr;
};

// libpng requires that its error handler does not return, hence the jump. The message is copied
// first, as it may not outlive the call that raised it.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* codec = static_cast<Codec*>(png_get_error_ptr(png));
  codec->message = message != nullptr ? message : "unknown error";
  png_longjmp(png, 1);
}

// Warnings are dropped, so an image libpng only warns about still decodes.
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* codec = static_cast<Codec*>(png_get_io_ptr(png));
  // offset never passes the input's size, so the subtraction cannot wrap. png_error does not
  // return, and the copy below runs only when enough bytes are left.
  if (codec->input.size() - codec->offset < length) png_error(png, "unexpected end of file");
  std::memcpy(out, codec->input.data() + codec->offset, length);
  codec->offset += length;
}

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* codec = static_cast<Codec*>(png_get_io_ptr(png));
  codec->output->insert(codec->output->end(), data, data + length);
}

void flush_nothing(png_structp) {}

std::string color_type_name(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "Grayscale";
    case PNG_COLOR_TYPE_RGB:
      return "Rgb";
    case PNG_COLOR_TYPE_PALETTE:
      return "Indexed";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "GrayscaleAlpha";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "Rgba";
  }
  return "Unknown(" + std::to_string(type) + ")";
}

// Frees the libpng structures on every return path, including those where only png was created.
struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadState() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteState() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

// What reading produced; filled through a reference so that nothing the
// longjmp could leave indeterminate lives in the frame that calls setjmp.
struct Decoded {
  std::vector<std::uint8_t> bytes;
  std::vector<png_bytep> rows;
  png_uint_32 width = 0, height = 0;
  int color_type = 0;
  int channels = 0;
  bool overflow = false;
  bool too_large = false;
};

// Returns false only after a libpng error. A true result may still carry a palette, overflow or
// too_large finding with no pixels read, so the caller must test those before using the rows.
bool read_png(ReadState& state, Decoded& d) {
  // A later libpng error returns here a second time. The jump runs no destructors, which is why
  // the vectors belong to the caller and this frame holds only plain values.
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_set_chunk_malloc_max(state.png, kPngMemoryLimit);
  // Raises libpng's own width and height caps to the largest PNG size, leaving the byte count
  // below to decide what is too large.
  png_set_user_limits(state.png, 0x7fffffff, 0x7fffffff);
  png_read_info(state.png, state.info);
  // Expanding turns palette images into RGB, widens grey below 8 bits and makes a transparency
  // chunk an alpha channel. With 16-bit samples cut to 8, each channel is one byte, as the pixel
  // loop in decode_png expects.
  png_set_expand(state.png);
  png_set_strip_16(state.png);
  // Applies the transformations to info; the channel count and row size read before this would
  // describe the stored format.
  png_read_update_info(state.png, state.info);
  d.width = png_get_image_width(state.png, state.info);
  d.height = png_get_image_height(state.png, state.info);
  d.color_type = png_get_color_type(state.png, state.info);
  d.channels = png_get_channels(state.png, state.info);
  if (d.color_type == PNG_COLOR_TYPE_PALETTE) return true;
  const std::size_t row_bytes = png_get_rowbytes(state.png, state.info);
  // A pixel count below 2^62 keeps four bytes per pixel within 64 bits.
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 62;
  d.overflow = !base::product_below(row_bytes, d.height, kLimit) || !base::product_below(d.width, d.height, kLimit);
  // The bound is exclusive, so the added one admits an image of exactly kPngMemoryLimit bytes.
  d.too_large = !d.overflow && !base::product_below(row_bytes, d.height, std::uint64_t{kPngMemoryLimit} + 1);
  if (d.overflow || d.too_large) return true;
  d.bytes.resize(row_bytes * d.height);
  d.rows.resize(d.height);
  // The row pointers refer into bytes, which must not be resized after this.
  for (png_uint_32 y = 0; y < d.height; ++y) d.rows[y] = d.bytes.data() + row_bytes * y;
  png_read_image(state.png, d.rows.data());
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(state.png, nullptr);
  return true;
}

bool write_png(WriteState& state, const Surface& surface, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(state.png))) return false;
  png_set_IHDR(state.png, state.info, surface.width, surface.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(state.png, state.info);
  png_write_image(state.png, rows.data());
  png_write_end(state.png, nullptr);
  return true;
}

}  // namespace

std::expected<Surface, RenderError> decode_png(std::span<const std::uint8_t> bytes) {
  Codec codec;
  codec.input = bytes;
  ReadState state;
  state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &codec, on_error, on_warning);
  if (state.png == nullptr) return std::unexpected(RenderError(RenderError::Kind::Decode, "out of memory"));
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return std::unexpected(RenderError(RenderError::Kind::Decode, "out of memory"));
  png_set_read_fn(state.png, &codec, read_bytes);
  Decoded d;
  if (!read_png(state, d)) return std::unexpected(RenderError(RenderError::Kind::Decode, codec.message));
  if (d.color_type == PNG_COLOR_TYPE_PALETTE) {
    return std::unexpected(RenderError(RenderError::Kind::UnsupportedColorType, color_type_name(d.color_type)));
  }
  if (d.overflow) return std::unexpected(RenderError(RenderError::Kind::DimensionOverflow));
  if (d.too_large) {
    return std::unexpected(RenderError(RenderError::Kind::Decode, "image needs more than the 64 MiB decoding limit"));
  }

  Surface surface = Surface::blank(d.width, d.height);
  auto* out = surface.pixels.data();
  for (png_uint_32 y = 0; y < d.height; ++y) {
    const auto* in = d.rows[y];
    for (png_uint_32 x = 0; x < d.width; ++x, in += d.channels, out += 4) {
      // Images without an alpha channel keep 255 and come out opaque.
      std::uint32_t r, g, b, a = 255;
      switch (d.channels) {
        case 1:
          r = g = b = in[0];
          break;
        case 2:
          r = g = b = in[0], a = in[1];
          break;
        case 3:
          r = in[0], g = in[1], b = in[2];
          break;
        default:
          r = in[0], g = in[1], b = in[2], a = in[3];
          break;
      }
      out[0] = premultiplied(b, a);
      out[1] = premultiplied(g, a);
      out[2] = premultiplied(r, a);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return surface;
}

// Undoes the premultiplication before writing, since PNG stores straight alpha. Colour lost to
// rounding at low alpha does not come back.
std::expected<std::vector<std::uint8_t>, RenderError> encode_png(const Surface& surface) {
  std::vector<std::uint8_t> output;
  std::vector<std::uint8_t> straight(surface.pixels.size());
  for (std::size_t i = 0; i + 3 < surface.pixels.size(); i += 4) {
    const std::uint32_t a = surface.pixels[i + 3];
    if (a == 0) continue;  // stays 0, 0, 0, 0
    const auto unpremultiply = [a](std::uint32_t c) {
      // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 = 128. A
      // colour larger than its alpha, such as 200 with 100, would give 510 and is capped at 255.
      const std::uint32_t v = (c * 255 + a / 2) / a;
      return static_cast<std::uint8_t>(v > 255 ? 255 : v);
    };
    straight[i] = unpremultiply(surface.pixels[i + 2]);
    straight[i + 1] = unpremultiply(surface.pixels[i + 1]);
    straight[i + 2] = unpremultiply(surface.pixels[i]);
    straight[i + 3] = static_cast<std::uint8_t>(a);
  }
  std::vector<png_bytep> rows(surface.height);
  for (std::uint32_t y = 0; y < surface.height; ++y)
    rows[y] = straight.data() + static_cast<std::size_t>(y) * surface.width * 4;

  Codec codec;
  codec.output = &output;
  WriteState state;
  state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &codec, on_error, on_warning);
  if (state.png == nullptr) return std::unexpected(RenderError(RenderError::Kind::Encode, "out of memory"));
  state.info = png_create_info_struct(state.png);
  if (state.info == nullptr) return std::unexpected(RenderError(RenderError::Kind::Encode, "out of memory"));
  png_set_write_fn(state.png, &codec, write_bytes, flush_nothing);
  // rows points into straight, so both must stay alive and unchanged until this call returns.
  if (!write_png(state, surface, rows)) return std::unexpected(RenderError(RenderError::Kind::Encode, codec.message));
  return output;
}

}  // namespace velmor::renderer
