#pragma once
// Owners for GDI: memory DCs, DCs lent by a window, bitmaps and fonts, and
// the selection of an object into a DC. Like the kernel owners, none of them
// changes GetLastError() when it lets go.

#include <windows.h>

#include <utility>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::ui {

inline void delete_dc(HDC dc) { DeleteDC(dc); }
inline void delete_object(HGDIOBJ object) { DeleteObject(object); }

// From CreateCompatibleDC.
using UniqueDc = base::UniqueResource<HDC, delete_dc, nullptr>;
using UniqueBitmap = base::UniqueResource<HBITMAP, delete_object, nullptr>;
using UniqueFont = base::UniqueResource<HFONT, delete_object, nullptr>;

// The DC GetDC lends for `window` (nullptr: the whole screen), given back to
// that same window.
class WindowDc {
 public:
  explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  WindowDc(WindowDc&& other) noexcept
      : window_(std::exchange(other.window_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
  WindowDc& operator=(WindowDc&& other) noexcept {
    if (this != &other) {
      give_back();
      window_ = std::exchange(other.window_, nullptr);
      dc_ = std::exchange(other.dc_, nullptr);
    }
    return *this;
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() { give_back(); }

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  void give_back() {
    if (dc_ == nullptr) return;
    const DWORD saved = GetLastError();
    ReleaseDC(window_, std::exchange(dc_, nullptr));
    SetLastError(saved);
  }
  HWND window_;
  HDC dc_;
};

// Selects an object into a DC and selects the previous one back when it
// goes: an object still selected can be deleted neither itself nor with its
// DC, so declare this after the owners of both. False when the selection
// failed; then nothing is put back.
class SelectedObject {
 public:
  SelectedObject() = default;
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {
    if (previous_ == HGDI_ERROR) previous_ = nullptr;
  }
  SelectedObject(SelectedObject&& other) noexcept
      : dc_(std::exchange(other.dc_, nullptr)), previous_(std::exchange(other.previous_, nullptr)) {}
  SelectedObject& operator=(SelectedObject&& other) noexcept {
    if (this != &other) {
      put_back();
      dc_ = std::exchange(other.dc_, nullptr);
      previous_ = std::exchange(other.previous_, nullptr);
    }
    return *this;
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;
  ~SelectedObject() { put_back(); }

  explicit operator bool() const { return previous_ != nullptr; }

 private:
  void put_back() {
    if (previous_ == nullptr) return;
    const DWORD saved = GetLastError();
    SelectObject(dc_, std::exchange(previous_, nullptr));
    SetLastError(saved);
  }
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace velmor::ui
