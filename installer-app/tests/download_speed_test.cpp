#include "installer-app/download_speed.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using namespace std::chrono_literals;

TEST(DownloadSpeed, TextAtItsBoundaries) {
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 B/s"},
      {1023, "1023 B/s"},
      {1024, "1.0 KB/s"},
      {1536, "1.5 KB/s"},
      {1048524, "1023.9 KB/s"},  // 1023.949 KiB/s
      {1048525, "1.0 MB/s"},     // 1023.950 KiB/s
      {10 * 1048576, "10.0 MB/s"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(speed_text(speed), text) << speed;
}

// The window keeps two samples at least and drops the oldest once the
// second-oldest is two seconds old; nothing is shown within 0.2 s of it.
TEST(DownloadSpeed, SlidingWindow) {
  DownloadSpeed speed;
  const DownloadSpeed::TimePoint t0{};
  EXPECT_FALSE(speed.bytes_per_second(t0));
  speed.add(t0, 0);
  EXPECT_FALSE(speed.bytes_per_second(t0 + 200ms));
  speed.add(t0 + 500ms, 1000);
  EXPECT_EQ(speed.bytes_per_second(t0 + 500ms), 2000u);
  // A burst, then a slow stretch: the old fast samples leave the window.
  speed.add(t0 + 1s, 100000);
  speed.add(t0 + 3s, 101000);
  EXPECT_EQ(speed.bytes_per_second(t0 + 3s), 500u);  // since 1 s: the samples of 0 s and 0.5 s are gone
  speed.add(t0 + 4s, 102000);
  EXPECT_EQ(speed.bytes_per_second(t0 + 4s), 666u);  // still since 1 s: 2000 bytes in 3 s, rounded down
  speed.add(t0 + 6s, 104000);
  EXPECT_EQ(speed.bytes_per_second(t0 + 6s), 1000u);  // since 4 s
}

}  // namespace
}  // namespace velmor::app
