#pragma once
// Owners for GDI: memory DCs, the screen's DC, bitmaps and fonts, and the
// selection of an object into a DC. Like the kernel owners, none of them
// changes GetLastError() when it lets go.

#include <windows.h>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::ui {

inline void delete_dc(HDC dc) { DeleteDC(dc); }
inline void delete_object(HGDIOBJ object) { DeleteObject(object); }

// From CreateCompatibleDC.
using UniqueDc = base::UniqueResource<HDC, delete_dc, nullptr>;
using UniqueBitmap = base::UniqueResource<HBITMAP, delete_object, nullptr>;
using UniqueFont = base::UniqueResource<HFONT, delete_object, nullptr>;

inline void release_screen_dc(HDC dc) { ReleaseDC(nullptr, dc); }

// The screen's DC, from GetDC(nullptr).
using ScreenDc = base::UniqueResource<HDC, release_screen_dc, nullptr>;

// An object selected into a DC and the one it replaced.
struct Selection {
  HDC dc = nullptr;
  HGDIOBJ previous = nullptr;
  bool operator==(const Selection&) const = default;
};
inline void put_back(Selection selection) { SelectObject(selection.dc, selection.previous); }

// Selects the previous object back when it goes: an object still selected
// can be deleted neither itself nor with its DC, so declare this after the
// owners of both. From select_object.
using SelectedObject = base::UniqueResource<Selection, put_back, nullptr>;

// Selects `object` into `dc`; false (holding nothing, so nothing is put
// back) when the selection failed.
inline SelectedObject select_object(HDC dc, HGDIOBJ object) {
  const HGDIOBJ previous = SelectObject(dc, object);
  if (previous == nullptr || previous == HGDI_ERROR) return SelectedObject();
  return SelectedObject(Selection{dc, previous});
}

}  // namespace velmor::ui
