#include "installer-app/setup_page_painter.hpp"

#include "installer-renderer/frame_clock.hpp"

namespace velmor::app {

SetupPagePainter::SetupPagePainter(std::string skin, renderer::TextDrawer& text, SteadyClock now)
    : skin_(std::move(skin)), text_(text), now_(std::move(now)), start_(now_()) {}

bool SetupPagePainter::follow(renderer::Page page) {
  if (error_) return false;
  auto frame = renderer::current_frame_index(skin_, page, start_, now_());
  if (!frame) {
    error_ = frame.error();
    return false;
  }
  if (*frame == frame_) return false;
  frame_ = *frame;
  return true;
}

std::expected<void, ui::UiError> SetupPagePainter::draw(renderer::Surface& frame, renderer::SetupSceneState state,
                                                        const renderer::SetupSceneTexts& texts) {
  if (error_) return std::unexpected(ui::UiError::controller(*error_));
  state.frame_index = frame_;
  auto drawn = renderer::render_setup_frame(frame, skin_, state, texts, text_);
  if (!drawn) return std::unexpected(ui::UiError::controller(drawn.error()));
  return {};
}

}  // namespace velmor::app
