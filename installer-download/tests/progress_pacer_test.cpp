#include "installer-download/progress_pacer.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmor::download {
namespace {

using namespace std::chrono_literals;

TEST(DownloadPercentage, BoundsAndOverflow) {
  EXPECT_EQ(download_percentage(0, 1000), 0u);
  EXPECT_EQ(download_percentage(9, 1000), 0u);
  EXPECT_EQ(download_percentage(10, 1000), 1u);
  EXPECT_EQ(download_percentage(1000, 1000), 100u);
  EXPECT_EQ(download_percentage(5, 0), 100u);  // a size of 0 divides by 1
  EXPECT_EQ(download_percentage(UINT64_MAX / 100 + 1, UINT64_MAX), 100u);
}

// 1000 bytes one at a time: a report at every percentage and the heartbeats
// of a slow transfer, not one per byte.
TEST(ProgressPacer, ReportsPercentageChangesAndHeartbeats) {
  ProgressPacer fast(1000, 250ms);
  ProgressPacer::TimePoint now{};
  std::set<std::uint64_t> percentages;
  int reports = 0;
  for (std::uint64_t received = 1; received <= 1000; ++received) {
    now += 1ms;
    if (fast.due(received, now)) {
      ++reports;
      percentages.insert(download_percentage(received, 1000));
    }
  }
  EXPECT_EQ(percentages.size(), 101u);  // 0 % with the first byte, then each one up to 100 %
  EXPECT_LE(reports, 101 + 4);          // at most one heartbeat per 250 ms of the second it took

  // The same percentage for a long time: one report per heartbeat.
  ProgressPacer slow(1000000, 250ms);
  int beats = 0;
  now = {};
  for (int step = 0; step < 1000; ++step) {
    now += 10ms;
    if (slow.due(1, now)) ++beats;
  }
  EXPECT_EQ(beats, 40);  // 10 s at one report per 250 ms
}

}  // namespace
}  // namespace velmor::download
