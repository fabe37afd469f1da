#pragma once
// A memory device context with a 32-bit DIB section selected into it: the
// drawing surface GDI and the layered window both need.

#include <windows.h>

#include <cstdint>
#include <expected>

#include "installer-windows-ui/ui_error.hpp"
#include "installer-windows-ui/win/gdi.hpp"

namespace velmor::ui {

class DibSection {
 public:
  std::expected<void, UiError> create(std::int32_t width, std::int32_t height, bool top_down) {
    dc_.reset(CreateCompatibleDC(nullptr));
    if (!dc_) return std::unexpected(UiError::gdi("CreateCompatibleDC"));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = top_down ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_.reset(CreateDIBSection(dc_.get(), &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (!bitmap_) return std::unexpected(UiError::last_windows_error());
    selected_ = select_object(dc_.get(), bitmap_.get());
    if (!selected_ || bits_ == nullptr) return std::unexpected(UiError::gdi("SelectObject(bitmap)"));
    width_ = width;
    height_ = height;
    return {};
  }

  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }

  HDC dc() const { return dc_.get(); }
  std::uint8_t* bits() const { return static_cast<std::uint8_t*>(bits_); }

 private:
  // Released in reverse: the bitmap is selected out, then deleted, then its DC.
  UniqueDc dc_;
  UniqueBitmap bitmap_;
  SelectedObject selected_;
  void* bits_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

}  // namespace velmor::ui
