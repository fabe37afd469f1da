#pragma once
// The setup pages as the setup window and its preview draw them: the skin's
// animation in step with the time since the window opened, a frame index
// per page, and the frame drawn from a state and its texts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/ui_error.hpp"

namespace velmor::app {

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

class SetupPagePainter {
 public:
  // `text` outlives the painter; the animation starts at `now()`.
  SetupPagePainter(std::string skin, renderer::TextDrawer& text, SteadyClock now);

  // The frame of `page` at the clock's time: true when it differs from the
  // one drawn so far. A skin without the page's frames leaves error() set.
  bool follow(renderer::Page page);
  std::uint64_t frame_index() const { return frame_; }
  const std::optional<std::string>& error() const { return error_; }
  // `state` at the followed frame, into the window's reused surface; the
  // painter's or the renderer's failure as UiError::controller.
  std::expected<void, ui::UiError> draw(renderer::Surface& frame, renderer::SetupSceneState state,
                                        const renderer::SetupSceneTexts& texts);

 private:
  std::string skin_;
  renderer::TextDrawer& text_;
  SteadyClock now_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t frame_ = 0;
  std::optional<std::string> error_;
};

}  // namespace velmor::app
