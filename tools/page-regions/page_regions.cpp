// The hit regions of one page of the setup or the uninstall window, read from
// the renderer's own tables, so that the end-to-end scripts click where the
// scenes look and never at copied numbers. The drag band is listed as "drag".
//   page-regions setup|uninstall PAGE         one line per region: KIND X Y WIDTH HEIGHT
//   page-regions setup|uninstall PAGE KIND    the centre of that region: X Y
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-renderer/hit_regions.hpp"
#include "installer-renderer/pages.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/uninstall_scene.hpp"

namespace {

using namespace velmor::renderer;

constexpr std::string_view kUsage =
    "usage: page-regions setup <welcome|custom|installing|complete> [KIND]\n"
    "       page-regions uninstall <confirm|installing|complete> [KIND]\n";

std::string_view kind_name(RegionKind kind) {
  switch (kind) {
    case RegionKind::Close:
      return "close";
    case RegionKind::Minimise:
      return "minimise";
    case RegionKind::PrimaryButton:
      return "primary-button";
    case RegionKind::Consent:
      return "consent";
    case RegionKind::PrivacyLink:
      return "privacy-link";
    case RegionKind::CustomToggle:
      return "custom-toggle";
    case RegionKind::PathField:
      return "path-field";
    case RegionKind::Browse:
      return "browse";
    case RegionKind::AutoStart:
      return "auto-start";
    case RegionKind::DesktopShortcut:
      return "desktop-shortcut";
    case RegionKind::ProgressBar:
      return "progress-bar";
    case RegionKind::StatusText:
      return "status-text";
    case RegionKind::PercentText:
      return "percent-text";
    case RegionKind::KeepButton:
      return "keep-button";
    case RegionKind::DeleteGameFiles:
      return "delete-game-files";
  }
  return "unknown";
}

// One page as the scene answers for it.
struct PageView {
  std::span<const HitRegion> regions;
  Rect drag_band;
  std::function<bool(std::int32_t x, std::int32_t y)> drags;
};

std::optional<PageView> view(std::string_view scene, std::string_view name) {
  if (scene == "setup") {
    const auto page = setup_page_named(name);
    if (!page) return std::nullopt;
    return PageView{setup_regions(*page),
                    {0, 0, setup_page_size(*page)->width, kSetupDragBandHeight},
                    [page = *page](std::int32_t x, std::int32_t y) { return setup_drags_window(page, x, y); }};
  }
  if (scene == "uninstall") {
    const auto page = uninstall_page_named(name);
    if (!page) return std::nullopt;
    return PageView{uninstall_regions(*page),
                    {0, 0, kUninstallWidth, kUninstallDragBandHeight},
                    [page = *page](std::int32_t x, std::int32_t y) { return uninstall_drags_window(page, x, y); }};
  }
  return std::nullopt;
}

int centre(const PageView& page, std::string_view kind) {
  std::optional<Rect> rect;
  std::optional<RegionKind> wanted;
  if (kind == "drag") {
    rect = page.drag_band;
  } else {
    for (const auto& region : page.regions) {
      if (kind_name(region.kind) == kind) rect = region.rect, wanted = region.kind;
    }
  }
  if (!rect) {
    std::fprintf(stderr, "page-regions: no region %.*s on this page\n", static_cast<int>(kind.size()), kind.data());
    return 1;
  }
  const auto x = rect->x + rect->width / 2;
  const auto y = rect->y + rect->height / 2;
  // A click there must reach what was asked for, not a region drawn over it.
  const bool reaches = wanted ? region_at(page.regions, x, y) == wanted : page.drags(x, y);
  if (!reaches) {
    std::fprintf(stderr, "page-regions: the centre of %.*s belongs to another region\n", static_cast<int>(kind.size()),
                 kind.data());
    return 1;
  }
  std::printf("%d %d\n", x, y);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  const auto page = view(argv[1], argv[2]);
  if (!page) {
    std::fprintf(stderr, "page-regions: no %s page %s\n%s", argv[1], argv[2], kUsage.data());
    return 2;
  }
  if (argc == 4) return centre(*page, argv[3]);
  for (const auto& region : page->regions) {
    const auto name = kind_name(region.kind);
    std::printf("%.*s %d %d %d %d\n", static_cast<int>(name.size()), name.data(), region.rect.x, region.rect.y,
                region.rect.width, region.rect.height);
  }
  const auto& band = page->drag_band;
  std::printf("drag %d %d %d %d\n", band.x, band.y, band.width, band.height);
  return 0;
}
