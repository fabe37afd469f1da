#pragma once
// A memory device context with a 32-bit DIB section selected into it: the
// drawing surface GDI and the layered window both need. Released in
// reverse order.

#include <windows.h>

#include <cstdint>
#include <expected>

#include "installer-windows-ui/ui_error.hpp"

namespace velmor::ui {

class DibSection {
 public:
  DibSection() = default;
  DibSection(const DibSection&) = delete;
  DibSection& operator=(const DibSection&) = delete;
  ~DibSection() {
    if (dc_ != nullptr && previous_ != nullptr) SelectObject(dc_, previous_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }

  std::expected<void, UiError> create(std::int32_t width, std::int32_t height, bool top_down) {
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) return std::unexpected(UiError::gdi("CreateCompatibleDC"));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = top_down ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_ == nullptr) return std::unexpected(UiError::last_windows_error());
    previous_ = SelectObject(dc_, bitmap_);
    if (previous_ == nullptr || previous_ == HGDI_ERROR || bits_ == nullptr) {
      previous_ = nullptr;
      return std::unexpected(UiError::gdi("SelectObject(bitmap)"));
    }
    return {};
  }

  HDC dc() const { return dc_; }
  std::uint8_t* bits() const { return static_cast<std::uint8_t*>(bits_); }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  void* bits_ = nullptr;
};

}  // namespace velmor::ui
