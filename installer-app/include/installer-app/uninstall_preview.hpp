#pragma once
// The uninstall window as the development preview runs it: the three pages,
// their buttons and hover images, with nothing uninstalled.

#include "installer-renderer/text_item.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

class UninstallPreview : public ui::Scene {
 public:
  // Keeps a reference, so the drawer must outlive the scene.
  explicit UninstallPreview(renderer::TextDrawer& text) : text_(text) {}

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  bool wants_hand_cursor(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_pointer_move(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_pointer_leave() override;
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

  const renderer::UninstallSceneState& state() const { return state_; }

 private:
  renderer::TextDrawer& text_;
  // Each preview begins on the Confirm page, with the progress value preset to 50.
  renderer::UninstallSceneState state_{.page = renderer::UninstallPage::Confirm, .progress = 50};
};

}  // namespace velmor::app
