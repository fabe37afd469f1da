#pragma once
// Text drawn by the system's font engine: each item rendered white on black
// with GDI, its coverage turned into premultiplied colour and blended onto
// the surface.

#include <expected>
#include <span>

#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/ui_error.hpp"

namespace velmor::ui {

inline constexpr std::wstring_view kTextFontFace = L"微软雅黑";

#ifdef _WIN32
// All items or none: the surface changes only when every item succeeded.
std::expected<void, UiError> draw_texts(renderer::Surface& surface, std::span<const renderer::TextItem> items);

class GdiTextDrawer : public renderer::TextDrawer {
 public:
  base::Status draw(renderer::Surface& surface, std::span<const renderer::TextItem> items) override;
};
#endif

}  // namespace velmor::ui
