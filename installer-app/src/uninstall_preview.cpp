/*
 * Lets the uninstall pages be clicked through without uninstalling anything: input changes only
 * the page, the delete choice and the region under the pointer, all held in one state that
 * rendering and the accessible page both read. Mouse clicks are turned into regions and go through
 * the same handler as direct activation. Handlers return the window action, and a redraw is what
 * makes a changed state visible.
 */
#include "installer-app/uninstall_preview.hpp"

#include <algorithm>

#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

using renderer::RegionKind;
using renderer::UninstallPage;
using ui::WindowAction;

std::expected<void, ui::UiError> UninstallPreview::render(renderer::Surface& frame) {
  auto rendered = renderer::render_uninstall_frame(state_, text_);
  if (!rendered) return std::unexpected(ui::UiError::controller(rendered.error()));
  frame = std::move(*rendered);
  return {};
}

WindowAction UninstallPreview::on_left_button_up(std::int32_t x, std::int32_t y) {
  const auto region = renderer::region_at(renderer::uninstall_regions(state_.page), x, y);
  return region ? on_activate(*region) : WindowAction::Nothing;
}

WindowAction UninstallPreview::on_activate(RegionKind region) {
  const auto regions = renderer::uninstall_regions(state_.page);
  // A region can be activated without a hit test, so one that the current page does not have is
  // refused before the switch.
  if (std::ranges::find(regions, region, &renderer::HitRegion::kind) == regions.end()) return WindowAction::Nothing;
  switch (region) {
    case RegionKind::Close:
      return WindowAction::Close;
    case RegionKind::Minimise:
      return WindowAction::Minimise;
    case RegionKind::PrimaryButton:
      if (state_.page == UninstallPage::Complete) return WindowAction::Close;
      // Only the confirm page moves on. Pressed on the uninstalling page, the button changes
      // nothing and merely redraws.
      if (state_.page == UninstallPage::Confirm) state_.page = UninstallPage::Uninstalling;
      return WindowAction::Redraw;
    case RegionKind::KeepButton:
      return state_.page == UninstallPage::Confirm ? WindowAction::Close : WindowAction::Redraw;
    case RegionKind::DeleteGameFiles:
      // The choice can be toggled only on the complete page.
      if (state_.page == UninstallPage::Complete) state_.delete_game_files = !state_.delete_game_files;
      return WindowAction::Redraw;
    default:
      return WindowAction::Redraw;
  }
}

ui::AccessiblePage UninstallPreview::accessible_page() const { return ui::uninstall_accessible_page(state_); }

bool UninstallPreview::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::uninstall_drags_window(state_.page, x, y);
}

bool UninstallPreview::wants_hand_cursor(std::int32_t x, std::int32_t y) {
  return renderer::uninstall_shows_hand(state_.page, x, y);
}

WindowAction UninstallPreview::on_pointer_move(std::int32_t x, std::int32_t y) {
  const auto under = renderer::region_at(renderer::uninstall_regions(state_.page), x, y);
  // Moves within one region, or outside all of them, need no redraw; only crossing a border
  // changes the state.
  if (under == state_.under_pointer) return WindowAction::Nothing;
  state_.under_pointer = under;
  return WindowAction::Redraw;
}

WindowAction UninstallPreview::on_pointer_leave() {
  // Leaving while no region was under the pointer changes nothing on screen.
  if (!state_.under_pointer) return WindowAction::Nothing;
  state_.under_pointer.reset();
  return WindowAction::Redraw;
}

}  // namespace velmor::app
