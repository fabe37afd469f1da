#pragma once
// Text drawn by the system's font engine: each item rendered white on black
// with GDI, its coverage turned into premultiplied colour and blended onto
// the surface.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>

#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/ui_error.hpp"

namespace velmor::ui {

inline constexpr std::wstring_view kTextFontFace = L"微软雅黑";

#ifdef _WIN32
// All items or none: the surface changes only when every item succeeded.
std::expected<void, UiError> draw_texts(renderer::Surface& surface, std::span<const renderer::TextItem> items);

// Keeps each item's rendered layer until its text, size, box, colour or
// alignment changes, and the surface-sized bitmap between frames: a frame
// whose texts did not change costs only the blends. The pixels are those of
// draw_texts.
class GdiTextDrawer : public renderer::TextDrawer {
 public:
  GdiTextDrawer();
  ~GdiTextDrawer() override;
  GdiTextDrawer(const GdiTextDrawer&) = delete;
  GdiTextDrawer& operator=(const GdiTextDrawer&) = delete;

  base::Status draw(renderer::Surface& surface, std::span<const renderer::TextItem> items) override;
  // Layers rendered since construction: what the cache saved shows here.
  std::uint64_t layers_rendered() const;

  struct Layers;

 private:
  std::unique_ptr<Layers> layers_;
};
#endif

}  // namespace velmor::ui
