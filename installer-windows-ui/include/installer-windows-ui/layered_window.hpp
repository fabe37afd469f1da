#pragma once
// The one borderless, per-pixel-alpha window every screen of the installer
// is shown in, and its message loop.

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "installer-renderer/pages.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-windows-ui/scene.hpp"
#include "installer-windows-ui/ui_error.hpp"

#ifdef _WIN32
struct HWND__;
#endif

namespace velmor::ui {

inline constexpr std::wstring_view kWindowClassName = L"velmorInstallerWindow";

#ifdef _WIN32
// Per-monitor awareness (version 2) where the system offers it; returns the
// system DPI.
std::uint32_t initialise_dpi_awareness();

// Shows the window centred on the primary screen and runs its message loop
// until it is destroyed; a failure met while running is returned after.
std::expected<void, UiError> run_window(std::string_view title, std::unique_ptr<Scene> scene);

// The window run_window shows on this thread, or null. The boxes and the
// folder picker shown while it runs are owned by it: it takes no input until
// they close.
HWND__* owner_window();

// The picture of `page`, whose buttons and drag band the page's regions place.
std::expected<void, UiError> run_picture_window(std::string_view title, renderer::Surface picture,
                                                renderer::AnyPage page);
#endif

}  // namespace velmor::ui
