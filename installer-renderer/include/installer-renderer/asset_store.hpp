#pragma once
// The images compiled into the program: read-only trees found by relative
// path, frame counting for the animated backgrounds, and one process-wide
// cache of decoded images, bounded: it holds the longest page animation with
// room to spare, so a steady animation decodes nothing, while a tour of
// every page of a skin no longer keeps every frame.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "installer-base/result.hpp"
#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

struct AssetDirectory;

// Frames compiled together: their pixels, one frame after the other, as one
// zstd frame, so that what they have in common (a page animation from frame
// to frame, a still skin's pages) is stored once.
struct FrameSequence {
  std::span<const std::uint8_t> compressed;
  std::uint64_t size = 0;  // of the pixels it holds
};

struct SequenceFrame {
  const FrameSequence* sequence = nullptr;
  std::uint64_t offset = 0;  // of its pixels in the decompressed sequence
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Red, green, blue and straight alpha per entry, and then one index byte a
  // pixel; when empty, the pixels are four bytes of straight RGBA.
  std::span<const std::uint8_t> palette;
};

struct AssetFile {
  std::string_view path;                // full relative path, "frames/welcome/001.png"
  std::span<const std::uint8_t> bytes;  // a PNG file; empty for a frame of a sequence
  const SequenceFrame* frame = nullptr;
};

struct AssetEntry {
  std::variant<AssetFile, const AssetDirectory*> item;
  std::string_view path() const;
};

struct AssetDirectory {
  std::string_view path;                // empty for the root
  std::span<const AssetEntry> entries;  // sorted by name
};

// Compares as paths: components split at either slash.
bool same_asset_path(std::string_view a, std::string_view b);

// Depth-first in stored order; a directory is not a file.
const AssetFile* find_asset_file(const AssetDirectory& tree, std::string_view path);

using SharedSurface = std::shared_ptr<const Surface>;

// Decoded once per "<prefix>/<path>" while it stays in the cache; the least
// recently used images leave it first.
base::Result<SharedSurface> load_image(const AssetDirectory& tree, std::string_view prefix, std::string_view path);

inline constexpr std::uint64_t kImageCacheBytes = 48ull << 20;

// The pixel bytes the cache holds now.
std::uint64_t cached_image_bytes();

// Files named "<name>.png" (lower case) directly in "frames/<page>".
base::Result<std::size_t> count_frames(const AssetDirectory& skin_tree, std::string_view page);

// How many times load_image has decoded a PNG in this process.
std::uint64_t decoded_image_count();

}  // namespace velmor::renderer
