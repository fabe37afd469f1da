#include "installer-app/setup_window_scene.hpp"

#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

using ui::WindowAction;

SetupWindowScene::SetupWindowScene(SetupFlow& flow, std::string skin, renderer::TextDrawer& text, SteadyClock now)
    : flow_(flow), painter_(std::move(skin), text, std::move(now)) {
  painter_.follow(flow_.page());
}

renderer::SetupSceneState SetupWindowScene::scene_state() const {
  renderer::SetupSceneState state;
  state.frame_index = painter_.frame_index();
  state.progress = flow_.percentage();
  state.page = flow_.page();
  state.consent = flow_.privacy_agreed();
  state.auto_start = flow_.startup();
  state.desktop_shortcut = flow_.desktop_shortcut();
  return state;
}

std::expected<void, ui::UiError> SetupWindowScene::render(renderer::Surface& frame) {
  if (const auto& fatal = flow_.fatal_error()) {
    return std::unexpected(flow_.fatal_ends_run() ? ui::UiError::run_ended(*fatal) : ui::UiError::controller(*fatal));
  }
  return painter_.draw(frame, scene_state(), flow_.scene_texts());
}

WindowAction SetupWindowScene::followed(WindowAction action) {
  // While a box is open, nothing moves behind it.
  if (flow_.modal()) return action;
  const bool moved = painter_.follow(flow_.page());
  if (action == WindowAction::Close) return action;
  return moved || painter_.error() ? WindowAction::Redraw : action;
}

WindowAction SetupWindowScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  return followed(flow_.activate(renderer::region_at(renderer::setup_regions(flow_.page()), x, y)));
}

WindowAction SetupWindowScene::on_activate(renderer::RegionKind region) { return followed(flow_.activate(region)); }

WindowAction SetupWindowScene::on_close_request() { return followed(flow_.close_request()); }

WindowAction SetupWindowScene::on_tick() {
  const auto action = flow_.tick();
  return flow_.fatal_error() ? action : followed(action);
}

ui::AccessiblePage SetupWindowScene::accessible_page() const {
  auto page = ui::setup_accessible_page(scene_state(), flow_.scene_texts());
  if (flow_.close_inert()) ui::make_unavailable(page, renderer::RegionKind::Close);
  return page;
}

bool SetupWindowScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::setup_drags_window(flow_.page(), x, y);
}

bool SetupWindowScene::wants_hand_cursor(std::int32_t x, std::int32_t y) {
  return renderer::setup_shows_hand(flow_.page(), x, y);
}

}  // namespace velmor::app
