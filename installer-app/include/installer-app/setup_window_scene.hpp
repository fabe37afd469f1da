#pragma once
// The setup window's scene: draws the setup flow's state over the skin's
// animation and forwards every click, key, tick and close request to the
// flow, which decides. Only the drag band and the hand cursor are its own.

#include <cstdint>
#include <expected>
#include <string>

#include "installer-app/setup_flow.hpp"
#include "installer-app/setup_page_painter.hpp"
#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

class SetupWindowScene : public ui::Scene {
 public:
  // `flow` and `text` outlive the scene.
  SetupWindowScene(SetupFlow& flow, std::string skin, renderer::TextDrawer& text, SteadyClock now);

  // The flow's fatal error fails it: with the window's prefix, or as the
  // end of the run for a worker that could not be started.
  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  bool wants_hand_cursor(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_tick() override;
  ui::WindowAction on_close_request() override;
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

  renderer::SetupSceneState scene_state() const;

 private:
  // The flow's answer, and a redraw when its page moved the animation.
  ui::WindowAction followed(ui::WindowAction action);

  SetupFlow& flow_;
  SetupPagePainter painter_;
};

}  // namespace velmor::app
