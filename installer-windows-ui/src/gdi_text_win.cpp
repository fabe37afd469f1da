#include <windows.h>

#include <cstring>

#include "installer-base/utf.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/win/gdi.hpp"
#include "win/dib_section.hpp"

namespace velmor::ui {

namespace {

std::expected<void, UiError> draw_item(HDC target, const renderer::TextItem& item) {
  const auto text = base::to_wide(item.text);
  if (!text) return std::unexpected(UiError::controller(text.error()));
  DibSection bitmap;
  if (auto made = bitmap.create(item.width, item.height, false); !made) return made;
  const UniqueFont font(CreateFontW(-item.size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, kTextFontFace.data()));
  if (!font) return std::unexpected(UiError::gdi("CreateFontW"));
  const SelectedObject selected(bitmap.dc(), font.get());
  if (!selected) return std::unexpected(UiError::gdi("SelectObject(font)"));
  SetTextColor(bitmap.dc(), RGB(255, 255, 255));
  SetBkColor(bitmap.dc(), RGB(0, 0, 0));
  SetBkMode(bitmap.dc(), OPAQUE);
  RECT box{0, 0, item.width, item.height};
  const UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | static_cast<UINT>(item.horizontal) |
                      4u * static_cast<UINT>(item.vertical);
  DrawTextW(bitmap.dc(), text->c_str(), static_cast<int>(text->size()), &box, format);
  GdiFlush();
  auto* p = bitmap.bits();
  const std::size_t pixels = static_cast<std::size_t>(item.width) * static_cast<std::size_t>(item.height);
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const std::uint32_t d = p[0];
    p[0] = static_cast<std::uint8_t>(item.blue * d >> 8);
    p[1] = static_cast<std::uint8_t>(item.green * d >> 8);
    p[2] = static_cast<std::uint8_t>(item.red * d >> 8);
    p[3] = static_cast<std::uint8_t>(d);
  }
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  // gdi32's own entry: msimg32 is no known DLL and is never imported.
  if (!GdiAlphaBlend(target, item.x, item.y, item.width, item.height, bitmap.dc(), 0, 0, item.width, item.height,
                     blend)) {
    return std::unexpected(UiError::gdi("AlphaBlend"));
  }
  return {};
}

bool fits(const renderer::Surface& s, const renderer::TextItem& item) {
  return item.size > 0 && item.x >= 0 && item.y >= 0 && item.width >= 1 && item.height >= 1 &&
         static_cast<std::int64_t>(item.x) + item.width <= static_cast<std::int64_t>(s.width) &&
         static_cast<std::int64_t>(item.y) + item.height <= static_cast<std::int64_t>(s.height);
}

}  // namespace

std::expected<void, UiError> draw_texts(renderer::Surface& surface, std::span<const renderer::TextItem> items) {
  if (surface.width > INT32_MAX || surface.height > INT32_MAX) return std::unexpected(UiError::invalid_geometry());
  if (surface.width == 0 || surface.height == 0) {
    for (const auto& item : items) {
      if (!fits(surface, item)) return std::unexpected(UiError::invalid_geometry());
    }
    return {};
  }
  DibSection copy;
  if (auto made =
          copy.create(static_cast<std::int32_t>(surface.width), static_cast<std::int32_t>(surface.height), true);
      !made) {
    return made;
  }
  std::memcpy(copy.bits(), surface.pixels.data(), surface.pixels.size());
  for (const auto& item : items) {
    if (!fits(surface, item)) return std::unexpected(UiError::invalid_geometry());
    if (item.text.empty()) continue;
    if (auto drawn = draw_item(copy.dc(), item); !drawn) return drawn;
  }
  GdiFlush();
  std::memcpy(surface.pixels.data(), copy.bits(), surface.pixels.size());
  return {};
}

base::Status GdiTextDrawer::draw(renderer::Surface& surface, std::span<const renderer::TextItem> items) {
  auto drawn = draw_texts(surface, items);
  if (!drawn) return base::fail(drawn.error().text());
  return {};
}

}  // namespace velmor::ui
