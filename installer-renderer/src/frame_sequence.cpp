#include "installer-renderer/frame_sequence.hpp"

#define ZSTD_STATIC_LINKING_ONLY  // the stable output buffer
#include <zstd.h>

#include <algorithm>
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

// Compressed input is fed in pieces of this size, so that a frame costs
// about what decoding up to its end costs, not the whole sequence.
constexpr std::size_t kInputPiece = 16 << 10;

// The sequence used last, decoded as far as a frame has been asked for.
struct LastSequence {
  std::mutex mutex;
  const FrameSequence* sequence = nullptr;
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context{nullptr, ZSTD_freeDCtx};
  std::unique_ptr<std::uint8_t[]> pixels;
  std::uint64_t decoded = 0;  // bytes of `pixels` written
  std::size_t consumed = 0;   // bytes of the compressed frame read
  bool finished = false;      // the frame's end (and checksum) read

  void forget() {
    sequence = nullptr;
    context.reset();
    pixels.reset();
    decoded = 0;
    consumed = 0;
    finished = false;
  }
};

LastSequence& last_sequence() {
  static LastSequence instance;
  return instance;
}

std::atomic<std::uint64_t> decompressions{0};

base::Result<void> start(LastSequence& last, const FrameSequence& sequence) {
  last.forget();
  const auto declared = ZSTD_getFrameContentSize(sequence.compressed.data(), sequence.compressed.size());
  if (declared != sequence.size || sequence.size > kSequenceLimit) {
    return base::fail("embedded frame sequence does not hold the pixels it declares");
  }
  last.context.reset(ZSTD_createDCtx());
  // The output stays in place between calls, so the decoder writes into it
  // directly instead of through a window of its own.
  if (!last.context || ZSTD_isError(ZSTD_DCtx_setParameter(last.context.get(), ZSTD_d_stableOutBuffer, 1))) {
    return base::fail("out of memory");
  }
  last.pixels = std::make_unique_for_overwrite<std::uint8_t[]>(sequence.size);
  last.sequence = &sequence;
  decompressions.fetch_add(1, std::memory_order_relaxed);
  return {};
}

// Decodes until the first `end` bytes of pixels are there, and to the frame's
// end once the last pixel is.
base::Result<void> advance(LastSequence& last, std::uint64_t end) {
  const auto& compressed = last.sequence->compressed;
  ZSTD_outBuffer out{last.pixels.get(), last.sequence->size, last.decoded};
  while (out.pos < end || (out.pos == out.size && !last.finished)) {
    if (last.consumed == compressed.size()) {
      return base::fail("embedded frame sequence does not hold the pixels it declares");
    }
    ZSTD_inBuffer in{compressed.data() + last.consumed, std::min(kInputPiece, compressed.size() - last.consumed), 0};
    std::size_t remaining = 1;
    while (in.pos < in.size && remaining != 0) {
      remaining = ZSTD_decompressStream(last.context.get(), &out, &in);
      if (ZSTD_isError(remaining)) {
        return base::fail(std::string("embedded frame sequence cannot be decompressed: ") +
                          ZSTD_getErrorName(remaining));
      }
    }
    last.consumed += in.pos;
    last.decoded = out.pos;
    // A finished frame must have filled the pixels and be all there is.
    if (remaining == 0) {
      if (out.pos != out.size || last.consumed != compressed.size()) {
        return base::fail("embedded frame sequence does not hold the pixels it declares");
      }
      last.finished = true;
    }
  }
  return {};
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
  // One sequence is held at a time; frames already decoded stay there.
  if (last.sequence != frame.sequence) {
    if (auto started = start(last, *frame.sequence); !started) {
      last.forget();
      return base::fail(started.error());
    }
  }
  if (auto advanced = advance(last, frame.offset + count * bytes_per_pixel); !advanced) {
    last.forget();
    return base::fail(advanced.error());
  }
  Surface surface = Surface::blank(frame.width, frame.height);
  const auto* in = last.pixels.get() + frame.offset;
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
