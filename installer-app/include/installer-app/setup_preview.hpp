#pragma once
// The setup window as the development preview runs it: the pages of a skin,
// their toggles and the installing page at half, over a sample
// installation (216 MB needed, 216 GB free, version 5.1.1), with nothing
// asked or installed.

#include <cstdint>
#include <expected>
#include <string>

#include "installer-app/setup_page_painter.hpp"
#include "installer-presentation/configuration.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

class SetupPreviewScene : public ui::Scene {
 public:
  // `text` outlives the scene; the choices start at the configuration's defaults.
  SetupPreviewScene(const presentation::ApplicationConfiguration& configuration, std::string skin,
                    renderer::TextDrawer& text, SteadyClock now);

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  bool wants_hand_cursor(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_tick() override;
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

  renderer::SetupSceneState scene_state() const;
  const renderer::SetupSceneTexts& scene_texts() const { return texts_; }

 private:
  SetupPagePainter painter_;
  renderer::SetupSceneState state_;
  renderer::SetupSceneTexts texts_;
};

}  // namespace velmor::app
