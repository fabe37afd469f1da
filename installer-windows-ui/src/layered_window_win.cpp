#include <windows.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "installer-base/utf.hpp"
#include "installer-base/win/com.hpp"
#include "installer-windows-ui/dpi_scaling.hpp"
#include "installer-windows-ui/focus_mark.hpp"
#include "installer-windows-ui/keyboard_focus.hpp"
#include "installer-windows-ui/layered_window.hpp"
#include "installer-windows-ui/picture_scene.hpp"
#include "installer-windows-ui/win/gdi.hpp"
#include "installer-windows-ui/win/unique_window.hpp"
#include "win/accessible_window.hpp"
#include "win/dib_section.hpp"

namespace velmor::ui {

namespace {

constexpr UINT_PTR kTimerId = 0x7E1;
constexpr UINT kTimerPeriod = 10;

// The window run_window shows on this thread.
thread_local HWND tls_window = nullptr;

struct WindowState {
  // Made when an assistive program first asks; the last to go.
  std::optional<base::ComApartment> apartment;
  std::optional<UiError> pending_failure;
  std::unique_ptr<Scene> scene;
  FrameBuffers frames;
  std::optional<DibSection> presented;
  HCURSOR arrow = nullptr;
  HCURSOR hand = nullptr;
  std::uint32_t dpi = 96;
  std::int32_t width = 0;
  std::int32_t height = 0;
  // Scene handlers under way. A box that a handler shows runs a message loop
  // of its own, which delivers this window's messages again: they do not
  // reach the scene then, and a close request waits until the handler is done.
  int in_handler = 0;
  bool close_requested = false;
  KeyboardFocus focus;
  // The frame with the focus mark over it; the scene's own stays as drawn.
  renderer::Surface marked;
  // Read by the accessible objects handed out; none before the first ask.
  std::shared_ptr<AccessibleSource> accessible;
  AccessibleEvents events;
  // The window procedure destroys the window through this owner too, so that
  // it never holds a destroyed window.
  UniqueWindow window;
};

// Shows the surface as the window's content at a screen position, through a
// bitmap kept until the size changes.
std::expected<void, UiError> present(HWND window, std::optional<DibSection>& kept, const renderer::Surface& surface,
                                     std::int32_t x, std::int32_t y) {
  if (surface.width > INT32_MAX || surface.height > INT32_MAX || surface.width == 0 || surface.height == 0) {
    return std::unexpected(UiError::invalid_geometry());
  }
  const auto w = static_cast<std::int32_t>(surface.width), h = static_cast<std::int32_t>(surface.height);
  if (!kept || kept->width() != w || kept->height() != h) {
    // The old one released first, in its own order.
    kept.reset();
    kept.emplace();
    if (auto made = kept->create(w, h, true); !made) {
      kept.reset();
      return made;
    }
  }
  auto& memory = *kept;
  std::memcpy(memory.bits(), surface.pixels.data(), surface.pixels.size());
  const ScreenDc screen(GetDC(nullptr));
  if (!screen) return std::unexpected(UiError::gdi("GetDC"));
  POINT position{x, y}, source{0, 0};
  SIZE size{w, h};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (!UpdateLayeredWindow(window, screen.get(), &position, &size, memory.dc(), &source, 0, &blend, ULW_ALPHA)) {
    return std::unexpected(UiError::last_windows_error());
  }
  return {};
}

// The scene's coordinates from a message's physical client position.
POINT logical(const WindowState& s, LPARAM l) {
  const auto x = static_cast<std::int16_t>(LOWORD(l)), y = static_cast<std::int16_t>(HIWORD(l));
  return {to_logical(x, s.dpi), to_logical(y, s.dpi)};
}

void fail_and_close(WindowState& s, UiError error) {
  // What went wrong while the window ran is the window's failure, unless the
  // scene ended the run itself.
  s.pending_failure = error.kind() == UiError::Kind::RunEnded ? std::move(error) : UiError::controller(error.text());
  s.window.reset();
}

void redraw(HWND window, WindowState& s, const RECT* suggested = nullptr) {
  auto rendered = render_at_dpi(*s.scene, s.dpi, s.frames);
  if (!rendered) return fail_and_close(s, rendered.error());
  const auto* surface = *rendered;
  const auto page = s.scene->accessible_page();
  s.focus.follow(page);
  if (const auto marked = s.focus.marked()) {
    s.marked.assign(*surface);
    draw_focus_mark(s.marked, find_element(page, *marked)->rect, s.dpi);
    surface = &s.marked;
  }
  if (s.accessible) s.events.after_change(window, page, s.focus.focused(), std::chrono::steady_clock::now());
  const auto w = static_cast<std::int32_t>(surface->width), h = static_cast<std::int32_t>(surface->height);
  if (w != s.width || h != s.height || suggested != nullptr) {
    const BOOL moved =
        suggested != nullptr
            ? SetWindowPos(window, nullptr, suggested->left, suggested->top, w, h, SWP_NOZORDER | SWP_NOACTIVATE)
            : SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!moved) return fail_and_close(s, UiError::last_windows_error());
    s.width = w;
    s.height = h;
  }
  RECT r{};
  if (!GetWindowRect(window, &r)) return fail_and_close(s, UiError::last_windows_error());
  if (auto shown = present(window, s.presented, *surface, r.left, r.top); !shown) {
    fail_and_close(s, shown.error());
  }
}

void carry_out(HWND window, WindowState& s, WindowAction action) {
  switch (action) {
    case WindowAction::Nothing:
      break;
    case WindowAction::Redraw:
      redraw(window, s);
      break;
    case WindowAction::Close:
      s.window.reset();
      break;
    case WindowAction::Minimise:
      ShowWindow(window, SW_MINIMIZE);
      break;
  }
}

bool alive(HWND window, const WindowState& s) { return s.window.get() == window && IsWindow(window) != FALSE; }

// Runs one scene handler and carries out its answer, unless the window went
// away meanwhile; then a close request that arrived while it ran.
void dispatch(HWND window, WindowState& s, const std::function<WindowAction()>& handler) {
  ++s.in_handler;
  const auto action = handler();
  --s.in_handler;
  if (!alive(window, s)) return;
  carry_out(window, s, action);
  if (s.in_handler == 0 && s.close_requested && alive(window, s)) {
    s.close_requested = false;
    dispatch(window, s, [&s] { return s.scene->on_close_request(); });
  }
}

std::optional<Key> key_of(WPARAM virtual_key, LPARAM flags) {
  // Held down, only Tab repeats: a repeated Space would toggle a box back.
  const bool repeated = (flags & 0x40000000) != 0;
  switch (virtual_key) {
    case VK_TAB:
      return GetKeyState(VK_SHIFT) < 0 ? Key::ShiftTab : Key::Tab;
    case VK_SPACE:
      return repeated ? std::nullopt : std::optional(Key::Space);
    case VK_RETURN:
      return repeated ? std::nullopt : std::optional(Key::Enter);
    case VK_ESCAPE:
      return repeated ? std::nullopt : std::optional(Key::Escape);
    default:
      return std::nullopt;
  }
}

// False: the scene is not for the keyboard, or the key means nothing here.
bool on_key(HWND window, WindowState& s, WPARAM virtual_key, LPARAM flags) {
  const auto key = key_of(virtual_key, flags);
  if (!key) return false;
  const auto page = s.scene->accessible_page();
  if (page.elements.empty()) return false;
  const auto before = s.focus.marked();
  const auto target = s.focus.on_key(*key, page);
  if (s.focus.marked() != before) redraw(window, s);
  // Through the scene's own entry for clicks, with every rule of the page.
  if (target && alive(window, s)) dispatch(window, s, [&s, r = *target] { return s.scene->on_activate(r); });
  return true;
}

// Answers WM_GETOBJECT for the client area; the object reads this window's
// state through a source that goes with the window.
LRESULT accessible_object(HWND window, WindowState& s, WPARAM flags) {
  if (!s.apartment) s.apartment.emplace();
  if (!s.apartment->usable()) return 0;
  if (!s.accessible) {
    auto source = std::make_shared<AccessibleSource>();
    source->window = window;
    source->page = [&s] { return s.scene->accessible_page(); };
    source->focused = [&s] { return s.focus.focused(); };
    source->dpi = [&s] { return s.dpi; };
    s.accessible = std::move(source);
  }
  return accessible_object_result(s.accessible, flags);
}

// One handler per message. None: the default processing follows.
using Handled = std::optional<LRESULT>;

Handled on_timer(HWND window, WindowState& s, WPARAM timer) {
  if (timer != kTimerId) return std::nullopt;
  // While a handler runs, the next tick comes soon enough.
  if (s.in_handler == 0) dispatch(window, s, [&s] { return s.scene->on_tick(); });
  // A progress change held back by the once-a-second rule is told later.
  if (s.accessible && alive(window, s)) {
    s.events.after_change(window, s.scene->accessible_page(), s.focus.focused(), std::chrono::steady_clock::now());
  }
  return 0;
}

Handled on_focus_region(HWND window, WindowState& s, WPARAM region) {
  if (s.in_handler > 0) return 0;
  s.focus.focus(static_cast<renderer::RegionKind>(region), s.scene->accessible_page());
  redraw(window, s);
  return 0;
}

void show_cursor_at(WindowState& s, std::int32_t x, std::int32_t y) {
  SetCursor(s.scene->wants_hand_cursor(x, y) ? s.hand : s.arrow);
}

Handled on_mouse_move(HWND window, WindowState& s, LPARAM l) {
  if (s.in_handler > 0) return 0;
  const auto p = logical(s, l);
  show_cursor_at(s, p.x, p.y);
  TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
  TrackMouseEvent(&track);
  dispatch(window, s, [&s, p] { return s.scene->on_pointer_move(p.x, p.y); });
  return 0;
}

Handled on_left_button_down(HWND window, WindowState& s, LPARAM l) {
  if (s.in_handler > 0) return 0;
  const auto p = logical(s, l);
  if (s.scene->on_left_button_down(p.x, p.y)) {
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, l);
  }
  return 0;
}

Handled on_set_cursor(HWND window, WindowState& s, LPARAM l) {
  if (LOWORD(l) != HTCLIENT) return std::nullopt;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  show_cursor_at(s, to_logical(p.x, s.dpi), to_logical(p.y, s.dpi));
  return TRUE;
}

Handled on_close(HWND window, WindowState& s) {
  if (s.in_handler > 0) {
    s.close_requested = true;
  } else {
    dispatch(window, s, [&s] { return s.scene->on_close_request(); });
  }
  return 0;
}

Handled on_destroy(HWND window) {
  KillTimer(window, kTimerId);
  if (tls_window == window) tls_window = nullptr;
  PostQuitMessage(0);
  return 0;
}

// A scene handler that nothing else accompanies, skipped while one runs.
template <class Handler>
Handled scene_handler(HWND window, WindowState& s, Handler handler) {
  if (s.in_handler == 0) dispatch(window, s, handler);
  return 0;
}

Handled handle(HWND window, WindowState& s, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_TIMER:
      return on_timer(window, s, w);
    case WM_KEYDOWN:
      if (s.in_handler > 0 || on_key(window, s, w, l)) return 0;
      return std::nullopt;
    case WM_GETOBJECT:
      if (static_cast<LONG>(l) != OBJID_CLIENT) return std::nullopt;
      if (const auto result = accessible_object(window, s, w); result != 0) return result;
      return std::nullopt;
    case kActivateRegionMessage:
      return scene_handler(window, s, [&s, w] { return s.scene->on_activate(static_cast<renderer::RegionKind>(w)); });
    case kFocusRegionMessage:
      return on_focus_region(window, s, w);
    case WM_MOUSEMOVE:
      return on_mouse_move(window, s, l);
    case WM_MOUSELEAVE:
      return scene_handler(window, s, [&s] { return s.scene->on_pointer_leave(); });
    case WM_LBUTTONDOWN:
      return on_left_button_down(window, s, l);
    case WM_LBUTTONUP:
      return scene_handler(window, s, [&s, p = logical(s, l)] { return s.scene->on_left_button_up(p.x, p.y); });
    case WM_SETCURSOR:
      return on_set_cursor(window, s, l);
    case WM_CLOSE:
      return on_close(window, s);
    case WM_ERASEBKGND:
      return 1;
    case WM_DPICHANGED:
      s.dpi = LOWORD(w);
      redraw(window, s, reinterpret_cast<const RECT*>(l));
      return 0;
    case WM_DESTROY:
      return on_destroy(window);
    default:
      return std::nullopt;
  }
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    // Default processing is what sets the window's title.
    return DefWindowProcW(window, message, w, l);
  }
  auto* s = reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (s == nullptr) return DefWindowProcW(window, message, w, l);
  if (const auto handled = handle(window, *s, message, w, l)) return *handled;
  return DefWindowProcW(window, message, w, l);
}

// For the ways out that find the window still there: destroying it posts the
// quit message, which would otherwise close the next message box (the
// failure report) at once.
void destroy_quietly(WindowState& s) {
  if (!s.window) return;
  s.window.reset();
  MSG quit{};
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

}  // namespace

HWND owner_window() { return tls_window != nullptr && IsWindow(tls_window) != FALSE ? tls_window : nullptr; }

std::uint32_t initialise_dpi_awareness() {
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll"); user32 != nullptr) {
    using SetContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    using GetSystemDpi = UINT(WINAPI*)();
    const auto set_context =
        reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    const auto get_dpi =
        reinterpret_cast<GetSystemDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
    if (set_context != nullptr && get_dpi != nullptr) {
      set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
      return get_dpi();
    }
  }
  SetProcessDPIAware();
  const ScreenDc screen(GetDC(nullptr));
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<std::uint32_t>(dpi) : 96u;
}

std::expected<void, UiError> run_window(std::string_view title, std::unique_ptr<Scene> scene) {
  const auto dpi = initialise_dpi_awareness();
  auto state = std::make_unique<WindowState>();
  auto rendered = render_at_dpi(*scene, dpi, state->frames);
  if (!rendered) return std::unexpected(rendered.error());
  const auto* first = *rendered;
  if (first->width > INT32_MAX || first->height > INT32_MAX) return std::unexpected(UiError::invalid_geometry());
  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  if (arrow == nullptr) return std::unexpected(UiError::last_windows_error());
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  if (hand == nullptr) return std::unexpected(UiError::last_windows_error());

  state->scene = std::move(scene);
  state->arrow = arrow;
  state->hand = hand;
  state->dpi = dpi;
  state->width = static_cast<std::int32_t>(first->width);
  state->height = static_cast<std::int32_t>(first->height);

  HINSTANCE module = GetModuleHandleW(nullptr);
  if (module == nullptr) return std::unexpected(UiError::last_windows_error());
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = module;
  window_class.hCursor = arrow;
  window_class.lpszClassName = kWindowClassName.data();
  // A second window in the same process finds the class registered already.
  if (RegisterClassW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(UiError::gdi("RegisterClassW"));
  }
  const int x = (GetSystemMetrics(SM_CXSCREEN) - state->width) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - state->height) / 2;
  const auto wide_title = base::to_wide(title).value_or(L"");
  state->window.reset(CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, kWindowClassName.data(), wide_title.c_str(),
                                      WS_POPUP, x, y, state->width, state->height, nullptr, nullptr, module,
                                      state.get()));
  if (!state->window) return std::unexpected(UiError::last_windows_error());
  const HWND window = state->window.get();
  tls_window = window;
  if (auto shown = present(window, state->presented, *first, x, y); !shown) {
    destroy_quietly(*state);
    return shown;
  }
  ShowWindow(window, SW_SHOW);
  if (SetTimer(window, kTimerId, kTimerPeriod, nullptr) == 0) {
    destroy_quietly(*state);
    return std::unexpected(UiError::gdi("SetTimer"));
  }
  MSG message{};
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) break;
    if (got == -1) {
      destroy_quietly(*state);
      return std::unexpected(UiError::gdi("GetMessageW"));
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Gone already, unless the quit message came from elsewhere.
  destroy_quietly(*state);
  tls_window = nullptr;
  if (state->pending_failure) return std::unexpected(*state->pending_failure);
  return {};
}

std::expected<void, UiError> run_picture_window(std::string_view title, renderer::Surface picture,
                                                renderer::AnyPage page) {
  return run_window(title, std::make_unique<PictureScene>(std::move(picture), page));
}

}  // namespace velmor::ui
