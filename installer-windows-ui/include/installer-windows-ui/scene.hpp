#pragma once
// What a window runs: a controller that renders frames at logical size and
// answers pointer events, activations and ticks.

#include <cstdint>
#include <expected>

#include "installer-renderer/surface.hpp"
#include "installer-windows-ui/accessible_page.hpp"
#include "installer-windows-ui/ui_error.hpp"

namespace velmor::ui {

enum class WindowAction : std::uint8_t { Nothing = 0, Redraw = 1, Close = 2, Minimise = 3 };

class Scene {
 public:
  virtual ~Scene() = default;
  // Draws the frame at 96 dots per inch into `frame`, the window's own
  // surface kept between frames; a scene's own failures are
  // UiError::controller.
  virtual std::expected<void, UiError> render(renderer::Surface& frame) = 0;
  // Every handler but render has a default: a scene answers only what it
  // reacts to.
  virtual WindowAction on_left_button_up(std::int32_t /*x*/, std::int32_t /*y*/) { return WindowAction::Nothing; }
  // True: the window is dragged from here.
  virtual bool on_left_button_down(std::int32_t /*x*/, std::int32_t /*y*/) { return false; }
  virtual bool wants_hand_cursor(std::int32_t /*x*/, std::int32_t /*y*/) { return false; }
  virtual WindowAction on_pointer_move(std::int32_t /*x*/, std::int32_t /*y*/) { return WindowAction::Nothing; }
  virtual WindowAction on_pointer_leave() { return WindowAction::Nothing; }
  virtual WindowAction on_tick() { return WindowAction::Nothing; }
  // Does what a click on `region` does (a key or an assistive program asked);
  // a region the page lacks does nothing.
  virtual WindowAction on_activate(renderer::RegionKind) { return WindowAction::Nothing; }
  // The page as the keyboard and assistive programs see it; a scene without
  // elements is reached by the pointer only.
  virtual AccessiblePage accessible_page() const { return {}; }
  // A request to close from outside the scene (Alt+F4, the taskbar): closes
  // unless the scene answers otherwise.
  virtual WindowAction on_close_request() { return WindowAction::Close; }
};

}  // namespace velmor::ui
