/*
 * Draws text items through a bitmap of the surface's size: the surface's pixels are copied in,
 * each item's layer is blended at its position, and the result is copied back only after the last
 * item. Layers come from a list searched by everything but position, so text that merely moves is
 * not rendered anew. The one-off function takes the same path with a cache that lives for a single
 * call.
 */
#include <windows.h>

#include <cstring>
#include <list>
#include <memory>
#include <string>

#include "installer-base/utf.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/win/gdi.hpp"
#include "win/dib_section.hpp"

namespace velmor::ui {

namespace {

// What a layer's pixels depend on: everything about an item but its place.
struct LayerKey {
  std::string text;
  std::int32_t width = 0, height = 0, size = 0;
  std::uint8_t red = 0, green = 0, blue = 0;
  renderer::HorizontalAlign horizontal = renderer::HorizontalAlign::Left;
  renderer::VerticalAlign vertical = renderer::VerticalAlign::Top;
  bool operator==(const LayerKey&) const = default;
};

// Must carry each field that render_layer reads, or a changed item would be given a stale layer.
LayerKey key_of(const renderer::TextItem& item) {
  return {item.text,  item.width, item.height,     item.size,    item.red,
          item.green, item.blue,  item.horizontal, item.vertical};
}

// The item drawn white on black, its coverage turned into premultiplied colour.
std::expected<std::unique_ptr<DibSection>, UiError> render_layer(const renderer::TextItem& item) {
  const auto text = base::to_wide(item.text);
  if (!text) return std::unexpected(UiError::controller(text.error()));
  auto bitmap = std::make_unique<DibSection>();
  if (auto made = bitmap->create(item.width, item.height, false); !made) return std::unexpected(made.error());
  // The negative height asks for the character height; a positive one would mean the cell height,
  // which includes internal leading.
  const UniqueFont font(CreateFontW(-item.size, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                    DEFAULT_PITCH | FF_DONTCARE, kTextFontFace.data()));
  if (!font) return std::unexpected(UiError::gdi("CreateFontW"));
  // On return the old font is selected back before this one is deleted; the DC still exists then,
  // because returning moves only the pointer to the bitmap.
  const SelectedObject selected = select_object(bitmap->dc(), font.get());
  if (!selected) return std::unexpected(UiError::gdi("SelectObject(font)"));
  SetTextColor(bitmap->dc(), RGB(255, 255, 255));
  SetBkColor(bitmap->dc(), RGB(0, 0, 0));
  SetBkMode(bitmap->dc(), OPAQUE);
  RECT box{0, 0, item.width, item.height};
  // The enum values feed the flags as numbers: horizontal 1 is DT_CENTER and 2 is DT_RIGHT, while
  // vertical 1 becomes 4, DT_VCENTER, and 2 becomes 8, DT_BOTTOM. Renumbering either enum would
  // change the alignment.
  const UINT format = DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | static_cast<UINT>(item.horizontal) |
                      4u * static_cast<UINT>(item.vertical);
  DrawTextW(bitmap->dc(), text->c_str(), static_cast<int>(text->size()), &box, format);
  // GDI may batch drawing calls, so they must be finished before the bits are read directly.
  GdiFlush();
  auto* p = bitmap->bits();
  const std::size_t pixels = static_cast<std::size_t>(item.width) * static_cast<std::size_t>(item.height);
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    const std::uint32_t d = p[0];
    // Shifting by 8 divides by 256, so colour 255 at coverage 255 gives 254 under alpha 255. No
    // channel can exceed its alpha, as premultiplied blending requires.
    p[0] = static_cast<std::uint8_t>(item.blue * d >> 8);
    p[1] = static_cast<std::uint8_t>(item.green * d >> 8);
    p[2] = static_cast<std::uint8_t>(item.red * d >> 8);
    p[3] = static_cast<std::uint8_t>(d);
  }
  return bitmap;
}

bool fits(const renderer::Surface& s, const renderer::TextItem& item) {
  // The sums are taken in 64 bits, so a large x plus width cannot wrap round and appear to fit.
  return item.size > 0 && item.x >= 0 && item.y >= 0 && item.width >= 1 && item.height >= 1 &&
         static_cast<std::int64_t>(item.x) + item.width <= static_cast<std::int64_t>(s.width) &&
         static_cast<std::int64_t>(item.y) + item.height <= static_cast<std::int64_t>(s.height);
}

}  // namespace

struct GdiTextDrawer::Layers {
  // Enough for every text of a page and its recent progress figures.
  static constexpr std::size_t kKept = 32;
  struct Entry {
    LayerKey key;
    std::unique_ptr<DibSection> bitmap;
  };
  // A list lets a hit move to the front by relinking its node, without copying the key or moving
  // the bitmap.
  std::list<Entry> entries;  // the most recently used first
  DibSection target;
  std::int32_t target_width = 0, target_height = 0;
  std::uint64_t rendered = 0;

  // The pointer belongs to the cache and may dangle after a later call evicts its entry, so use it
  // before asking for another layer.
  std::expected<const DibSection*, UiError> layer(const renderer::TextItem& item) {
    auto key = key_of(item);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->key != key) continue;
      entries.splice(entries.begin(), entries, it);
      return entries.front().bitmap.get();
    }
    auto bitmap = render_layer(item);
    if (!bitmap) return std::unexpected(bitmap.error());
    ++rendered;
    entries.push_front({std::move(key), std::move(*bitmap)});
    // The 33rd entry pushes out the least recently used one, not the one just added.
    if (entries.size() > kKept) entries.pop_back();
    return entries.front().bitmap.get();
  }

  std::expected<void, UiError> draw(renderer::Surface& surface, std::span<const renderer::TextItem> items) {
    if (surface.width > INT32_MAX || surface.height > INT32_MAX) return std::unexpected(UiError::invalid_geometry());
    // An item needs at least one pixel each way, so only an empty list succeeds here.
    if (surface.width == 0 || surface.height == 0) {
      for (const auto& item : items) {
        if (!fits(surface, item)) return std::unexpected(UiError::invalid_geometry());
      }
      return {};
    }
    const auto width = static_cast<std::int32_t>(surface.width), height = static_cast<std::int32_t>(surface.height);
    if (width != target_width || height != target_height) {
      // Cleared first, so that after a failed create the next call does not take the old size for
      // a usable bitmap.
      target_width = target_height = 0;
      if (auto made = target.create(width, height, true); !made) return made;
      target_width = width;
      target_height = height;
    }
    std::memcpy(target.bits(), surface.pixels.data(), surface.pixels.size());
    for (const auto& item : items) {
      // Checked before the empty-text skip: an empty item with a bad box still fails the whole
      // draw.
      if (!fits(surface, item)) return std::unexpected(UiError::invalid_geometry());
      if (item.text.empty()) continue;
      auto source = layer(item);
      if (!source) return std::unexpected(source.error());
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      // gdi32's own entry: msimg32 is no known DLL and is never imported.
      if (!GdiAlphaBlend(target.dc(), item.x, item.y, item.width, item.height, (*source)->dc(), 0, 0, item.width,
                         item.height, blend)) {
        return std::unexpected(UiError::gdi("AlphaBlend"));
      }
    }
    GdiFlush();
    // The only write to the surface; the error returns above leave it untouched.
    std::memcpy(surface.pixels.data(), target.bits(), surface.pixels.size());
    return {};
  }
};

std::expected<void, UiError> draw_texts(renderer::Surface& surface, std::span<const renderer::TextItem> items) {
  GdiTextDrawer::Layers layers;
  return layers.draw(surface, items);
}

GdiTextDrawer::GdiTextDrawer() : layers_(std::make_unique<Layers>()) {}
GdiTextDrawer::~GdiTextDrawer() = default;

std::uint64_t GdiTextDrawer::layers_rendered() const { return layers_->rendered; }

base::Status GdiTextDrawer::draw(renderer::Surface& surface, std::span<const renderer::TextItem> items) {
  auto drawn = layers_->draw(surface, items);
  if (!drawn) return base::fail(drawn.error().text());
  return {};
}

}  // namespace velmor::ui
