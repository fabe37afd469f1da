#include "installer-renderer/hit_regions.hpp"

#include <algorithm>

namespace velmor::renderer {

std::optional<RegionKind> region_at(std::span<const HitRegion> regions, std::int32_t x, std::int32_t y) {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (contains(it->rect, x, y)) return it->kind;
  }
  return std::nullopt;
}

bool drags_window(std::span<const HitRegion> regions, std::int32_t band_height, std::int32_t x, std::int32_t y) {
  return y < band_height && !region_at(regions, x, y);
}

bool on_region_of(std::span<const HitRegion> regions, std::span<const RegionKind> kinds, std::int32_t x,
                  std::int32_t y) {
  const auto kind = region_at(regions, x, y);
  return kind && std::ranges::find(kinds, *kind) != kinds.end();
}

}  // namespace velmor::renderer
