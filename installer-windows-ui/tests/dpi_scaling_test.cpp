#include "installer-windows-ui/dpi_scaling.hpp"

#include <gtest/gtest.h>

namespace velmor::ui {
namespace {

class FixedScene : public Scene {
 public:
  explicit FixedScene(std::expected<renderer::Surface, UiError> frame) : frame_(std::move(frame)) {}
  std::expected<void, UiError> render(renderer::Surface& frame) override {
    if (!frame_) return std::unexpected(frame_.error());
    frame.assign(*frame_);
    return {};
  }

 private:
  std::expected<renderer::Surface, UiError> frame_;
};

TEST(DpiScaling, SizesAndPositions) {
  EXPECT_EQ(to_physical(522, 144), 783u);
  EXPECT_EQ(to_physical(300, 144), 450u);
  // 522 * 120 / 96 = 652.5, which rounds up.
  EXPECT_EQ(to_physical(522, 120), 653u);
  EXPECT_EQ(to_physical(300, 120), 375u);
  // No value comes back for a zero DPI, nor for a doubled size that no longer fits in 32 bits.
  EXPECT_EQ(to_physical(300, 0), std::nullopt);
  EXPECT_EQ(to_physical(0xFFFFFFFFu, 192), std::nullopt);
  // 100 * 96 / 144 = 66.67 gives 67, while 50 gives 33.33 and so 33; negative positions mirror the
  // positive ones.
  EXPECT_EQ(to_logical(100, 144), 67);
  EXPECT_EQ(to_logical(50, 144), 33);
  EXPECT_EQ(to_logical(-100, 144), -67);
  EXPECT_EQ(to_logical(3, 192), 2);  // 1.5 rounds away from zero
  EXPECT_EQ(to_logical(-3, 192), -2);
  // Unlike to_physical, a zero DPI here leaves the position as it is.
  EXPECT_EQ(to_logical(77, 0), 77);
}

TEST(DpiScaling, RenderAtDpi) {
  auto picture = renderer::Surface::blank(2, 1);
  picture.pixels = {1, 2, 3, 255, 4, 5, 6, 255};
  FixedScene scene(picture);
  FrameBuffers buffers;
  EXPECT_EQ(*render_at_dpi(scene, 96, buffers).value(), picture);
  const auto& doubled = *render_at_dpi(scene, 192, buffers).value();
  EXPECT_EQ(doubled.width, 4u);
  EXPECT_EQ(doubled.height, 2u);
  // At twice 96 DPI each source pixel becomes a 2 by 2 block, so (1, 1) still shows source (0, 0)
  // and (2, 0) begins source (1, 0).
  EXPECT_EQ(doubled.pixel(1, 1), picture.pixel(0, 0));
  EXPECT_EQ(doubled.pixel(2, 0), picture.pixel(1, 0));
  // The next frame at the same size is drawn in the same buffers.
  const auto* physical_pixels = buffers.physical.pixels.data();
  const auto* logical_pixels = buffers.logical.pixels.data();
  EXPECT_EQ(render_at_dpi(scene, 192, buffers).value(), &doubled);
  EXPECT_EQ(buffers.physical.pixels.data(), physical_pixels);
  EXPECT_EQ(buffers.logical.pixels.data(), logical_pixels);
  // A zero DPI yields no physical size and is reported with the overflow message.
  EXPECT_EQ(render_at_dpi(scene, 0, buffers).error().text(), "window controller failed: image dimensions overflowed");
  FixedScene failing(std::unexpected(UiError::controller("embedded asset not found: setup/x.png")));
  EXPECT_EQ(render_at_dpi(failing, 144, buffers).error().text(),
            "window controller failed: embedded asset not found: setup/x.png");
  EXPECT_EQ(UiError::gdi("GetDC").text(), "Windows GDI operation failed: GetDC");
  EXPECT_EQ(UiError::invalid_geometry().text(), "invalid text surface or rectangle");
}

}  // namespace
}  // namespace velmor::ui
