#pragma once
// The owner of a window. DestroyWindow works only on the thread that created
// the window, so the owner stays on that thread.

#include <windows.h>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::ui {

inline void destroy_window(HWND window) { DestroyWindow(window); }

using UniqueWindow = base::UniqueResource<HWND, destroy_window, nullptr>;

}  // namespace velmor::ui
