/*
 * Checks the three reductions applied to install progress events: to one overall percentage, to a
 * few log lines and to the updates worth showing in a window. ProgressLogLimiter and
 * ProgressForwarder each remember what they last let through, so the order of events matters and
 * every test starts with a new object.
 */
#include "installer-app/install_progress.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using platform::InstallPhase;
using platform::InstallProgress;

// The expected values fit a fixed span per phase, rounded down: Preparing runs from 0 to 10 and
// Writing from 12 to 95. Writing 50 of 100 gives 12 + 83 * 50 / 100 = 53. A zero total counts as a
// finished phase, and done above total stays at the end of the span. The row near UINT64_MAX would
// go wrong if done were multiplied in 64 bits.
TEST(InstallProgress, Percentages) {
  const std::tuple<InstallPhase, std::uint64_t, std::uint64_t, int> cases[] = {
      {InstallPhase::Preparing, 0, 100, 0},
      {InstallPhase::Preparing, 55, 100, 5},
      {InstallPhase::Preparing, 500, 100, 10},
      {InstallPhase::Preparing, 0, 0, 10},
      {InstallPhase::StoppingProcesses, 0, 100, 10},
      {InstallPhase::Writing, 50, 100, 53},
      {InstallPhase::Writing, 0, 0, 95},
      {InstallPhase::Writing, 100, 100, 95},
      {InstallPhase::Registering, 0, 100, 97},
      {InstallPhase::Completed, 100, 100, 100},
      {InstallPhase::Writing, UINT64_MAX - 1, UINT64_MAX, 94},
  };
  for (const auto& [phase, done, total, expected] : cases) {
    EXPECT_EQ(progress_percentage(InstallProgress{phase, done, total, std::nullopt}), expected)
        << platform::install_phase_name(phase) << " " << done << "/" << total;
  }
  EXPECT_EQ(phase_text(InstallPhase::Writing), "正在写入程序文件...");
}

TEST(InstallProgress, OneLogLinePerPhaseAndTensDigit) {
  ProgressLogLimiter limiter;
  std::vector<std::string> lines;
  const auto feed = [&](InstallPhase phase, std::uint64_t done) {
    if (auto line = limiter.line_for({phase, done, 100, std::nullopt})) lines.push_back(*line);
  };
  feed(InstallPhase::Preparing, 0);
  for (std::uint64_t d = 10; d < 100; d += 10) feed(InstallPhase::Preparing, d);  // 1 to 9 percent
  feed(InstallPhase::StoppingProcesses, 0);
  // Writing starts at 12 percent, the same tens digit as the 10 percent before it, so the new
  // phase alone earns this line.
  feed(InstallPhase::Writing, 0);
  feed(InstallPhase::Writing, 35);  // 41 percent
  feed(InstallPhase::Writing, 36);  // 41 percent again
  feed(InstallPhase::Completed, 100);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "install phase Preparing, progress 0%", "install phase StoppingProcesses, progress 10%",
                       "install phase Writing, progress 12%", "install phase Writing, progress 41%",
                       "install phase Completed, progress 100%"}));
}

// Within a phase the step is a tenth of a percent. Of 2000000 units, 1999 * 1000 / 2000000 rounds
// down to 0 and 2000 gives 1, so the second one passes.
TEST(InstallProgress, ForwardsWhatTheWindowCanShow) {
  ProgressForwarder forwarder;
  const platform::WaitStatus wait{platform::WaitStatus::Kind::FileInUse, {}, "velmor.exe", 3};
  const struct {
    InstallPhase phase;
    std::uint64_t done;
    bool waiting;
    bool forwarded;
  } cases[] = {
      {InstallPhase::Preparing, 0, false, true},        // the first
      {InstallPhase::Preparing, 0, false, false},       // nothing new
      {InstallPhase::Writing, 0, false, true},          // a new phase
      {InstallPhase::Writing, 1999, false, false},      // still 0.1 percent
      {InstallPhase::Writing, 2000, false, true},       // 0.1 percent
      {InstallPhase::Writing, 2000, true, true},        // a wait
      {InstallPhase::Writing, 2000, true, true},        // every waiting event (its seconds)
      {InstallPhase::Writing, 2000, false, true},       // the wait is over
      {InstallPhase::Writing, 1999999, false, true},    // 99.9 percent
      {InstallPhase::Writing, 2000000, false, true},    // the end
      {InstallPhase::Completed, 2000000, false, true},  // and the next phase
  };
  // One forwarder handles all rows in order, so each expectation depends on the rows before it;
  // inserting or moving a row can change later results.
  for (const auto& c : cases) {
    const InstallProgress event{c.phase, c.done, 2000000, c.waiting ? std::optional(wait) : std::nullopt};
    EXPECT_EQ(forwarder.forward(event), c.forwarded) << platform::install_phase_name(c.phase) << " " << c.done;
  }
  EXPECT_TRUE(ProgressForwarder().forward({InstallPhase::Writing, 0, 0, std::nullopt}));  // an empty payload
}

}  // namespace
}  // namespace velmor::app
