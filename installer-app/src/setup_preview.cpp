#include "installer-app/setup_preview.hpp"

#include <algorithm>

#include "installer-app/failure_report.hpp"
#include "installer-app/setup_flow.hpp"
#include "installer-windows-ui/page_accessibility.hpp"

namespace velmor::app {

using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;

namespace {

constexpr std::uint64_t kSampleRequiredBytes = std::uint64_t{216} * 1048576;
constexpr std::uint64_t kSampleFreeBytes = std::uint64_t{216} * 1073741824;

}  // namespace

SetupPreviewScene::SetupPreviewScene(const presentation::ApplicationConfiguration& configuration, std::string skin,
                                     renderer::TextDrawer& text, SteadyClock now)
    : painter_(std::move(skin), text, std::move(now)) {
  state_.progress = 50;
  state_.auto_start = configuration.installer.auto_start_by_default;
  state_.desktop_shortcut = configuration.installer.create_desktop_shortcut_by_default;
  texts_.disk_space_line = space_text(kSampleRequiredBytes, kSampleFreeBytes);
  texts_.install_path = "C:\\Program Files\\velmor\\";
  texts_.status_line = installing_status("维尔莫");
  texts_.version_text = "v5.1.1";
  painter_.follow(state_.page);
}

renderer::SetupSceneState SetupPreviewScene::scene_state() const {
  auto state = state_;
  state.frame_index = painter_.frame_index();
  return state;
}

std::expected<void, ui::UiError> SetupPreviewScene::render(renderer::Surface& frame) {
  return painter_.draw(frame, state_, texts_);
}

WindowAction SetupPreviewScene::on_left_button_up(std::int32_t x, std::int32_t y) {
  const auto region = renderer::region_at(renderer::setup_regions(state_.page), x, y);
  return region ? on_activate(*region) : WindowAction::Nothing;
}

// The toggles act as in the setup window; the buttons only walk the pages.
WindowAction SetupPreviewScene::on_activate(RegionKind region) {
  const auto regions = renderer::setup_regions(state_.page);
  if (std::ranges::find(regions, region, &renderer::HitRegion::kind) == regions.end()) return WindowAction::Nothing;
  switch (region) {
    case RegionKind::Consent:
      state_.consent = !state_.consent;
      break;
    case RegionKind::CustomToggle:
      state_.page = state_.page == Page::Welcome ? Page::Custom : Page::Welcome;
      break;
    case RegionKind::AutoStart:
      state_.auto_start = !state_.auto_start;
      break;
    case RegionKind::DesktopShortcut:
      state_.desktop_shortcut = !state_.desktop_shortcut;
      break;
    case RegionKind::Close:
      return WindowAction::Close;
    case RegionKind::PrimaryButton:
      if (state_.page == Page::Complete) return WindowAction::Close;
      if (!state_.consent) return WindowAction::Nothing;
      state_.page = Page::Installing;
      break;
    default:
      return WindowAction::Nothing;
  }
  painter_.follow(state_.page);
  return WindowAction::Redraw;
}

WindowAction SetupPreviewScene::on_tick() {
  return painter_.follow(state_.page) || painter_.error() ? WindowAction::Redraw : WindowAction::Nothing;
}

ui::AccessiblePage SetupPreviewScene::accessible_page() const {
  return ui::setup_accessible_page(scene_state(), texts_);
}

bool SetupPreviewScene::on_left_button_down(std::int32_t x, std::int32_t y) {
  return renderer::setup_drags_window(state_.page, x, y);
}

bool SetupPreviewScene::wants_hand_cursor(std::int32_t x, std::int32_t y) {
  return renderer::setup_shows_hand(state_.page, x, y);
}

}  // namespace velmor::app
