#pragma once
// The uninstall window's scene: draws the uninstall flow's state and
// forwards every click, key, tick and close request to it. Only the drag
// band and the hand cursor are its own.

#include "installer-app/uninstall_flow.hpp"
#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

class UninstallWindowScene : public ui::Scene {
 public:
  // `flow` and `text` outlive the scene.
  UninstallWindowScene(UninstallFlow& flow, renderer::TextDrawer& text) : flow_(flow), text_(text) {}

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  bool wants_hand_cursor(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_pointer_move(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_pointer_leave() override;
  ui::WindowAction on_tick() override;
  ui::WindowAction on_close_request() override;
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

 private:
  std::optional<renderer::RegionKind> region_at(std::int32_t x, std::int32_t y) const;

  UninstallFlow& flow_;
  renderer::TextDrawer& text_;
};

}  // namespace velmor::app
