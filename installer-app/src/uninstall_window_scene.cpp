#include "installer-app/uninstall_window_scene.hpp"

#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

using ui::WindowAction;

std::optional<renderer::RegionKind> UninstallWindowScene::region_at(std::int32_t x, std::int32_t y) const {
  return renderer::region_at(renderer::uninstall_regions(flow_.scene_state().page), x, y);
}

std::expected<void, ui::UiError> UninstallWindowScene::render(renderer::Surface& frame) {
  auto rendered = renderer::render_uninstall_frame(flow_.scene_state(), text_);
  if (!rendered) return std::unexpected(ui::UiError::controller(rendered.error()));
  frame = std::move(*rendered);
  return {};
}

WindowAction UninstallWindowScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  return flow_.activate(region_at(x, y));
}

WindowAction UninstallWindowScene::on_activate(renderer::RegionKind region) { return flow_.activate(region); }
WindowAction UninstallWindowScene::on_close_request() { return flow_.close_request(); }
WindowAction UninstallWindowScene::on_tick() { return flow_.tick(); }
WindowAction UninstallWindowScene::on_pointer_move(std::int32_t x, std::int32_t y) {
  return flow_.point_at(region_at(x, y));
}
WindowAction UninstallWindowScene::on_pointer_leave() { return flow_.point_at(std::nullopt); }

ui::AccessiblePage UninstallWindowScene::accessible_page() const {
  auto page = ui::uninstall_accessible_page(flow_.scene_state());
  if (flow_.removing()) ui::make_unavailable(page, renderer::RegionKind::Close);
  return page;
}

bool UninstallWindowScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::uninstall_drags_window(flow_.scene_state().page, x, y);
}

bool UninstallWindowScene::wants_hand_cursor(std::int32_t x, std::int32_t y) {
  return renderer::uninstall_shows_hand(flow_.scene_state().page, x, y);
}

}  // namespace velmor::app
