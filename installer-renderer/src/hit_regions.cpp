/*
 * Finds the region under a point, searching backwards so that the later of two overlapping regions
 * wins.
 */
#include "installer-renderer/hit_regions.hpp"

namespace velmor::renderer {

std::optional<RegionKind> region_at(std::span<const HitRegion> regions, std::int32_t x, std::int32_t y) {
  for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
    if (contains(it->rect, x, y)) return it->kind;
  }
  return std::nullopt;
}

}  // namespace velmor::renderer
