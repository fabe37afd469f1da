/*
 * Checks which animation frame belongs to an elapsed time, and the file path built for a frame.
 */
#include "installer-renderer/frame_clock.hpp"

#include <gtest/gtest.h>

namespace velmor::renderer {
namespace {

using namespace std::chrono_literals;

TEST(FrameClock, IndexFromElapsedTime) {
  const auto start = std::chrono::steady_clock::time_point(100s);
  // At 42 ms a frame, 43 frames last 1806 ms: 1805 is still frame 42, and 1806 wraps to 0. A time
  // before the start gives 0.
  const std::pair<std::chrono::nanoseconds, std::size_t> cases[] = {
      {0ns, 0}, {41ms, 0}, {41999us, 0}, {42ms, 1}, {84ms, 2}, {1805ms, 42}, {1806ms, 0}, {-5s, 0},
  };
  for (const auto& [elapsed, expected] : cases) {
    EXPECT_EQ(frame_at(start, start + elapsed, 43), expected) << elapsed.count();
  }
  EXPECT_EQ(frame_at(start, start + 10h, 1), 0u);
}

TEST(FrameClock, ImagePaths) {
  EXPECT_EQ(frame_image_path(Page::Welcome, 0), "frames/welcome/001.png");
  // Indexes start at 0 and file numbers at 1, padded to three digits but not cut to them.
  EXPECT_EQ(frame_image_path(Page::Complete, 39), "frames/complete/040.png");
  EXPECT_EQ(frame_image_path(Page::Custom, 1233), "frames/custom/1234.png");
  EXPECT_EQ(
      current_frame_index("purple", Page::Welcome, std::chrono::steady_clock::now(), std::chrono::steady_clock::now())
          .error(),
      "setup brand must be default, lumora or tarnix");
}

}  // namespace
}  // namespace velmor::renderer
