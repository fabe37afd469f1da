#pragma once
// The images compiled into the program: read-only trees found by relative
// path, frame counting for the animated backgrounds, and one process-wide
// cache of decoded images.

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

struct AssetFile {
  std::string_view path;  // full relative path, "frames/welcome/001.png"
  std::span<const std::uint8_t> bytes;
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

// Decoded once per "<prefix>/<path>" for the life of the process.
base::Result<SharedSurface> load_image(const AssetDirectory& tree, std::string_view prefix, std::string_view path);

// Files named "<name>.png" (lower case) directly in "frames/<page>".
base::Result<std::size_t> count_frames(const AssetDirectory& skin_tree, std::string_view page);

// How many times load_image has decoded a PNG in this process.
std::uint64_t decoded_image_count();

}  // namespace velmor::renderer
