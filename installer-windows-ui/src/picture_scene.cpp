/*
 * Answers mouse presses and releases on a drawn setup or uninstall page. The alternative held by
 * page_ decides which renderer rules apply: a press may start a window drag, while a release
 * yields a window action, and Nothing for regions that are not window buttons.
 */
#include "installer-windows-ui/picture_scene.hpp"

#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/uninstall_scene.hpp"

namespace velmor::ui {

using renderer::RegionKind;

WindowAction PictureScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  if (const auto* setup = std::get_if<renderer::Page>(&page_)) {
    const auto region = renderer::region_at(renderer::setup_regions(*setup), x, y);
    return region == RegionKind::Close ? WindowAction::Close : WindowAction::Nothing;
  }
  // std::get throws on a mismatch, so page_ must hold an UninstallPage once the setup test has
  // failed.
  const auto region = renderer::region_at(renderer::uninstall_regions(std::get<renderer::UninstallPage>(page_)), x, y);
  if (region == RegionKind::Close) return WindowAction::Close;
  if (region == RegionKind::Minimise) return WindowAction::Minimise;
  return WindowAction::Nothing;
}

bool PictureScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  if (const auto* setup = std::get_if<renderer::Page>(&page_)) return renderer::setup_drags_window(*setup, x, y);
  return renderer::uninstall_drags_window(std::get<renderer::UninstallPage>(page_), x, y);
}

}  // namespace velmor::ui
