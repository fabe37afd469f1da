#include "installer-renderer/frame_sequence.hpp"

#include <zstd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "installer-base/wide_arithmetic.hpp"

namespace velmor::renderer {

namespace {

// A page of the default skin is under 10 MiB of pixels; this only bounds
// what a damaged sequence could make the decoder allocate.
constexpr std::uint64_t kSequenceLimit = std::uint64_t{256} << 20;

struct LastSequence {
  std::mutex mutex;
  const FrameSequence* sequence = nullptr;
  std::vector<std::uint8_t> pixels;
};

LastSequence& last_sequence() {
  static LastSequence instance;
  return instance;
}

std::atomic<std::uint64_t> decompressions{0};

base::Result<std::vector<std::uint8_t>> decompress(const FrameSequence& sequence) {
  const auto declared = ZSTD_getFrameContentSize(sequence.compressed.data(), sequence.compressed.size());
  if (declared != sequence.size || sequence.size > kSequenceLimit) {
    return base::fail("embedded frame sequence does not hold the pixels it declares");
  }
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!context) return base::fail("out of memory");
  std::vector<std::uint8_t> out(sequence.size);
  const auto written = ZSTD_decompressDCtx(context.get(), out.data(), out.size(), sequence.compressed.data(),
                                           sequence.compressed.size());
  if (ZSTD_isError(written)) {
    return base::fail(std::string("embedded frame sequence cannot be decompressed: ") + ZSTD_getErrorName(written));
  }
  if (written != out.size()) return base::fail("embedded frame sequence does not hold the pixels it declares");
  decompressions.fetch_add(1, std::memory_order_relaxed);
  return out;
}

// The surface's form of each palette entry.
base::Result<std::array<std::uint32_t, 256>> surface_colours(std::span<const std::uint8_t> palette) {
  if (palette.size() % 4 != 0 || palette.size() > 256 * 4) {
    return base::fail("embedded frame sequence has a malformed palette");
  }
  std::array<std::uint32_t, 256> colours{};
  for (std::size_t i = 0; i < palette.size() / 4; ++i) {
    const auto* c = palette.data() + i * 4;
    const std::uint8_t bgra[4] = {premultiplied(c[2], c[3]), premultiplied(c[1], c[3]), premultiplied(c[0], c[3]),
                                  c[3]};
    std::memcpy(&colours[i], bgra, 4);
  }
  return colours;
}

}  // namespace

base::Result<Surface> decode_sequence_frame(const SequenceFrame& frame) {
  if (frame.sequence == nullptr) return base::fail("embedded frame has no sequence");
  const std::uint64_t count = std::uint64_t{frame.width} * frame.height;
  const std::uint64_t bytes_per_pixel = frame.palette.empty() ? 4 : 1;
  if (count == 0 || !base::product_below(count, bytes_per_pixel, kSequenceLimit + 1) ||
      frame.offset > frame.sequence->size || frame.sequence->size - frame.offset < count * bytes_per_pixel) {
    return base::fail("embedded frame lies outside its sequence");
  }
  const auto colours = surface_colours(frame.palette);
  if (!colours) return base::fail(colours.error());

  auto& last = last_sequence();
  std::lock_guard lock(last.mutex);
  if (last.sequence != frame.sequence) {
    // One sequence's pixels are held at a time.
    last.sequence = nullptr;
    last.pixels = {};
    auto pixels = decompress(*frame.sequence);
    if (!pixels) return base::fail(pixels.error());
    last.pixels = std::move(*pixels);
    last.sequence = frame.sequence;
  }
  Surface surface = Surface::blank(frame.width, frame.height);
  const auto* in = last.pixels.data() + frame.offset;
  auto* out = surface.pixels.data();
  if (bytes_per_pixel == 4) {
    for (std::uint64_t i = 0; i < count; ++i, in += 4, out += 4) {
      out[0] = premultiplied(in[2], in[3]);
      out[1] = premultiplied(in[1], in[3]);
      out[2] = premultiplied(in[0], in[3]);
      out[3] = in[3];
    }
    return surface;
  }
  const std::size_t entries = frame.palette.size() / 4;
  for (std::uint64_t i = 0; i < count; ++i, out += 4) {
    if (in[i] >= entries) return base::fail("embedded frame uses a colour outside its palette");
    std::memcpy(out, &(*colours)[in[i]], 4);
  }
  return surface;
}

std::uint64_t decompressed_sequence_count() { return decompressions.load(std::memory_order_relaxed); }

}  // namespace velmor::renderer
