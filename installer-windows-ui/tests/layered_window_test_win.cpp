// The layered window under Windows (or Wine with a display).
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "installer-windows-ui/layered_window.hpp"

namespace velmor::ui {
namespace {

class ScriptedScene : public Scene {
 public:
  std::function<std::expected<renderer::Surface, UiError>(int)> renderer;
  std::function<WindowAction(int)> ticker;
  int renders = 0, ticks = 0;

  std::expected<void, UiError> render(renderer::Surface& frame) override {
    auto rendered = renderer(renders++);
    if (!rendered) return std::unexpected(rendered.error());
    frame = std::move(*rendered);
    return {};
  }
  WindowAction on_tick() override { return ticker(ticks++); }
  WindowAction on_close_request() override { return closer ? closer() : Scene::on_close_request(); }
  std::function<WindowAction()> closer;
};

renderer::Surface gold(std::uint32_t w, std::uint32_t h) {
  auto s = renderer::Surface::blank(w, h);
  for (std::size_t i = 0; i < s.pixels.size(); i += 4) {
    s.pixels[i] = 0, s.pixels[i + 1] = 197, s.pixels[i + 2] = 255, s.pixels[i + 3] = 255;
  }
  return s;
}

TEST(LayeredWindow, RunsTicksRedrawsAndCloses) {
  auto scene = std::make_unique<ScriptedScene>();
  // Kept because the unique_ptr is moved into run_window; it is used only to set the scripts
  // before that.
  auto* s = scene.get();
  HWND seen = nullptr;
  LONG_PTR style = 0, ex_style = 0;
  std::wstring title;
  RECT rect{};
  // Frame 0 is 120 wide and later ones 160, so a measured width of 160 proves that the window took
  // the redrawn size.
  s->renderer = [](int n) { return gold(n == 0 ? 120 : 160, 80); };
  s->ticker = [&](int n) {
    if (n == 0) {
      // run_window returns only after the window has ended, so the live window has to be looked up
      // and inspected from inside a tick.
      seen = FindWindowW(kWindowClassName.data(), nullptr);
      wchar_t buffer[64] = {};
      GetWindowTextW(seen, buffer, 64);
      title = buffer;
      style = GetWindowLongPtrW(seen, GWL_STYLE);
      ex_style = GetWindowLongPtrW(seen, GWL_EXSTYLE);
      return WindowAction::Redraw;  // a new size: the window follows
    }
    // Measured one tick after the Redraw answer, when the second frame has been applied. Ticks 1
    // and 2 then do nothing and tick 3 closes.
    if (n == 1) GetWindowRect(seen, &rect);
    return n < 3 ? WindowAction::Nothing : WindowAction::Close;
  };
  auto result = run_window("维尔莫安装程序", std::move(scene));
  ASSERT_TRUE(result) << result.error().text();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(title, L"维尔莫安装程序");
  EXPECT_TRUE((style & WS_POPUP) != 0);
  EXPECT_TRUE((ex_style & WS_EX_LAYERED) != 0);
  EXPECT_TRUE((ex_style & WS_EX_APPWINDOW) != 0);
  EXPECT_EQ(rect.right - rect.left, 160);  // at 96 dpi under the test display
  EXPECT_EQ(rect.bottom - rect.top, 80);
  // The handle saved in tick 0 must be dead by now: run_window destroys its window before
  // returning.
  EXPECT_FALSE(IsWindow(seen));
}

// WM_CLOSE (Alt+F4, the taskbar) goes to the scene, which may refuse it;
// only the scene's own Close ends the window.
TEST(LayeredWindow, CloseRequestsAreTheScenesToAnswer) {
  auto scene = std::make_unique<ScriptedScene>();
  int requests = 0, ticks = 0;
  WindowAction answer = WindowAction::Nothing;
  scene->renderer = [](int) { return gold(60, 40); };
  scene->closer = [&] {
    ++requests;
    return answer;
  };
  scene->ticker = [&](int n) {
    ticks = n + 1;
    HWND window = FindWindowW(kWindowClassName.data(), nullptr);
    // SendMessageW returns only once the window has handled the message, so both refusals are
    // complete before tick 2 checks that the window is still there.
    if (n == 0 || n == 1) SendMessageW(window, WM_CLOSE, 0, 0);
    if (n == 2) {
      EXPECT_TRUE(IsWindow(window));
      // The answer changes before the third request is queued. Posting lets the tick return first,
      // so the accepted close arrives through the message loop. Two sent and one posted make the
      // three requests expected below.
      answer = WindowAction::Close;
      PostMessageW(window, WM_CLOSE, 0, 0);
    }
    // A backstop against a hang: if the accepted request did not end the window, tick 51 would,
    // and ticks would then be 52 and fail the check below.
    return n > 50 ? WindowAction::Close : WindowAction::Nothing;
  };
  auto result = run_window("close requests", std::move(scene));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(requests, 3);
  EXPECT_LT(ticks, 50);  // ended by the accepted request, not by the tick
}

// A window that fails before its message loop leaves no quit message behind
// to close the failure report shown next.
TEST(LayeredWindow, AFailureBeforeTheLoopLeavesNoQuitMessage) {
  auto scene = std::make_unique<ScriptedScene>();
  // The first frame has no area, so run_window fails before the ticker could matter.
  scene->renderer = [](int) { return renderer::Surface::blank(0, 0); };
  scene->ticker = [](int) { return WindowAction::Close; };
  auto result = run_window("empty", std::move(scene));
  ASSERT_FALSE(result);
  MSG quit{};
  // WM_QUIT belongs to the thread's queue, not to a window, so a leftover one would outlive the
  // failed window and end the next message loop on this thread.
  EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// A scene's failure while the window runs becomes the window's; one that
// ends the run keeps its own text.
TEST(LayeredWindow, AFailedRedrawEndsTheWindowWithItsText) {
  const struct {
    UiError failure;
    std::string text;
  } cases[] = {
      {UiError::controller("embedded asset not found: setup/start.png"),
       "window controller failed: window controller failed: embedded asset not found: setup/start.png"},
      {UiError::run_ended("failed to spawn thread"), "failed to spawn thread"},
  };
  for (const auto& k : cases) {
    auto scene = std::make_unique<ScriptedScene>();
    scene->renderer = [&k](int n) -> std::expected<renderer::Surface, UiError> {
      if (n == 0) return gold(50, 50);
      return std::unexpected(k.failure);
    };
    scene->ticker = [](int) { return WindowAction::Redraw; };
    auto result = run_window("failing", std::move(scene));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), k.text);
  }
}

// Here frame 0 itself fails, so the scene's error comes back unwrapped, with the prefix once. An
// empty surface that renders without error is refused as invalid geometry instead.
TEST(LayeredWindow, FirstFrameFailureIsReturnedDirectly) {
  auto scene = std::make_unique<ScriptedScene>();
  scene->renderer = [](int) -> std::expected<renderer::Surface, UiError> {
    return std::unexpected(UiError::controller("setup brand must be default, lumora or tarnix"));
  };
  scene->ticker = [](int) { return WindowAction::Close; };
  EXPECT_EQ(run_window("x", std::move(scene)).error().text(),
            "window controller failed: setup brand must be default, lumora or tarnix");
  auto empty = std::make_unique<ScriptedScene>();
  empty->renderer = [](int) { return renderer::Surface{}; };
  empty->ticker = [](int) { return WindowAction::Close; };
  EXPECT_EQ(run_window("x", std::move(empty)).error().kind(), UiError::Kind::InvalidGeometry);
}

}  // namespace
}  // namespace velmor::ui
