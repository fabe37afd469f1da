#pragma once
// The clickable parts of a scene's page, shared by the setup and uninstall
// scenes and interpreted by their controllers.

#include <cstdint>
#include <optional>
#include <span>

#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

enum class RegionKind : std::uint8_t {
  Close = 0,
  Minimise = 1,
  PrimaryButton = 2,
  Consent = 3,
  PrivacyLink = 4,
  CustomToggle = 5,
  PathField = 6,
  Browse = 7,
  AutoStart = 8,
  DesktopShortcut = 9,
  ProgressBar = 10,
  StatusText = 11,
  PercentText = 12,
  KeepButton = 13,
  DeleteGameFiles = 14,
};

struct HitRegion {
  RegionKind kind;
  Rect rect;
};

// Right and bottom edges exclusive.
constexpr bool contains(const Rect& r, std::int32_t x, std::int32_t y) {
  return x >= r.x && y >= r.y && static_cast<std::int64_t>(x) < static_cast<std::int64_t>(r.x) + r.width &&
         static_cast<std::int64_t>(y) < static_cast<std::int64_t>(r.y) + r.height;
}

// Searched from the last region to the first.
std::optional<RegionKind> region_at(std::span<const HitRegion> regions, std::int32_t x, std::int32_t y);

// A borderless window is dragged by its top `band_height` pixels, except
// where a region lies.
bool drags_window(std::span<const HitRegion> regions, std::int32_t band_height, std::int32_t x, std::int32_t y);

// Whether (x, y) lies on a region of one of `kinds` (the ones that show the
// hand cursor, say).
bool on_region_of(std::span<const HitRegion> regions, std::span<const RegionKind> kinds, std::int32_t x,
                  std::int32_t y);

}  // namespace velmor::renderer
