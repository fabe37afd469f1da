#pragma once
// A finished page shown as it is: the development preview's scene. Its
// close and minimise buttons work and its drag band moves the window, where
// the page's own region table puts them.

#include "installer-renderer/pages.hpp"
#include "installer-renderer/surface.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::ui {

class PictureScene : public Scene {
 public:
  PictureScene(renderer::Surface picture, renderer::AnyPage page) : picture_(std::move(picture)), page_(page) {}
  std::expected<void, UiError> render(renderer::Surface& frame) override {
    frame.assign(picture_);
    return {};
  }
  WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;

 private:
  renderer::Surface picture_;
  renderer::AnyPage page_;
};

}  // namespace velmor::ui
