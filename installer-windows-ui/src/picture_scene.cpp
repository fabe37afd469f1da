#include "installer-windows-ui/picture_scene.hpp"

namespace velmor::ui {

namespace {

// Both ends included.
bool within(std::int32_t v, std::int32_t low, std::int32_t high) { return v >= low && v <= high; }

bool on_setup_close(std::int32_t x, std::int32_t y) { return within(x, 492, 513) && within(y, 172, 193); }
bool on_uninstall_close(std::int32_t x, std::int32_t y) { return within(x, 573, 590) && within(y, 4, 21); }
bool on_uninstall_minimise(std::int32_t x, std::int32_t y) { return within(x, 528, 545) && within(y, 4, 21); }

}  // namespace

WindowAction PictureScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  if (on_setup_close(x, y) || on_uninstall_close(x, y)) return WindowAction::Close;
  if (uninstall_page() && on_uninstall_minimise(x, y)) return WindowAction::Minimise;
  return WindowAction::Nothing;
}

bool PictureScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  if (uninstall_page()) return y < 67 && !on_uninstall_close(x, y) && !on_uninstall_minimise(x, y);
  return y < 172;
}

}  // namespace velmor::ui
