/*
 * Checks how a wait is described, when it is reported, and the path and process helpers that find
 * and order what is being waited for. A WaitStatus yields an exact description for the log and a
 * shorter Chinese text for the user. The reporter takes a status with the elapsed time on each
 * update and passes lines and statuses to two callbacks, until finish closes the wait.
 */
#include "installer-platform/wait_status.hpp"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;
using Kind = WaitStatus::Kind;

TEST(WaitStatus, DescriptionsAndTexts) {
  const WaitStatus one{Kind::ProcessesExiting, {{"velmor.exe", 42}}, "", 7};
  const WaitStatus two{Kind::ProcessesExiting, {{"velmor.exe", 42}, {"helper.exe", 43}}, "", 5};
  const WaitStatus held{Kind::FileInUse, {{"velmor.exe", 42}}, "C:\\Velmor\\bin\\a.dll", 4};
  const WaitStatus free{Kind::FileInUse, {}, "C:\\Velmor\\bin\\a.dll", 12};
  const WaitStatus handoff{Kind::ClientHandoffExit, {}, "", 3};
  EXPECT_EQ(one.description(), "processes exiting: velmor.exe (pid 42)");
  EXPECT_EQ(two.description(), "processes exiting: velmor.exe (pid 42), helper.exe (pid 43)");
  EXPECT_EQ(held.description(), "file in use: C:\\Velmor\\bin\\a.dll holders=[velmor.exe (pid 42)]");
  EXPECT_EQ(free.description(), "file in use: C:\\Velmor\\bin\\a.dll holders=[]");
  EXPECT_EQ(handoff.description(), "client handoff exit");
  EXPECT_EQ(wait_status_text(one), "正在等待 velmor.exe 退出（7秒）");
  // The user sees just the first name and the total count, without pids; the log description lists
  // both processes.
  EXPECT_EQ(wait_status_text(two), "正在等待 velmor.exe 等2个程序退出（5秒）");
  EXPECT_EQ(wait_status_text(held), "文件被 velmor.exe 占用，等待中（4秒）");
  // With no known holder the text falls back to the file's own name, stripped of its directory.
  EXPECT_EQ(wait_status_text(free), "a.dll被占用，等待中（12秒）");
  EXPECT_EQ(wait_status_text(handoff), "正在等待客户端退出（3秒）");
  EXPECT_EQ(wait_status_text({Kind::ProcessesExiting, {}, "", 1}), "正在等待程序退出（1秒）");
}

TEST(WaitStatus, ReporterShowsOnlyWaitsOfThreeSecondsAndLogsChanges) {
  std::vector<std::string> log;
  std::vector<std::optional<std::uint64_t>> shown;
  WaitStatusReporter reporter(
      [&](std::string_view line) { log.emplace_back(line); },
      [&](const std::optional<WaitStatus>& s) { shown.push_back(s ? std::optional(s->seconds) : std::nullopt); });
  const WaitStatus exiting{Kind::ProcessesExiting, {{"velmor.exe", 42}}, "", 0};
  // One millisecond under the threshold, so finish has nothing to close and the same reporter can
  // be used again below.
  reporter.update(exiting, 2999ms);
  reporter.finish(2999ms);
  EXPECT_TRUE(log.empty());  // a short wait leaves no trace
  EXPECT_TRUE(shown.empty());

  // Exactly 3000 ms already counts. The seconds shown come from the elapsed time, not from the 0
  // stored in the status.
  reporter.update(exiting, 3000ms);
  reporter.update(exiting, 4100ms);  // seconds only: no new log line
  // A second process changes the description, and that is what produces a new log line.
  auto other = exiting;
  other.processes.push_back({"helper.exe", 43});
  reporter.update(other, 5000ms);
  reporter.finish(5250ms);
  EXPECT_EQ(log, (std::vector<std::string>{"waiting: processes exiting: velmor.exe (pid 42)",
                                           "waiting: processes exiting: velmor.exe (pid 42), helper.exe (pid 43)",
                                           "wait finished after at least 5250 ms: processes exiting: velmor.exe (pid "
                                           "42), helper.exe (pid 43)"}));
  // 4100 ms is shown as 4 and 5000 ms as 5; the final nullopt from finish clears the display.
  EXPECT_EQ(shown, (std::vector<std::optional<std::uint64_t>>{3, 4, 5, std::nullopt}));
}

TEST(WaitStatus, ProcessesInsideTheInstallationDirectory) {
  const auto dir = normalize_for_comparison("\\\\?\\C:\\Program Files\\Velmor\\");
  EXPECT_EQ(dir, "c:\\program files\\velmor");
  EXPECT_TRUE(lies_inside(normalize_for_comparison("C:/PROGRAM FILES/Velmor/velmor.exe"), dir));
  // The directory itself counts as inside.
  EXPECT_TRUE(lies_inside(normalize_for_comparison("C:\\Program Files\\Velmor"), dir));
  // "velmor2" starts with the same text as "velmor", so a match must end at a separator.
  EXPECT_FALSE(lies_inside(normalize_for_comparison("C:\\Program Files\\Velmor2\\velmor.exe"), dir));
  EXPECT_FALSE(lies_inside(normalize_for_comparison("C:\\Program Files\\velmor.exe"), dir));
  // Case folding has to reach beyond ASCII, here to Cyrillic.
  EXPECT_TRUE(lies_inside(normalize_for_comparison("D:\\维尔莫\\ДАННЫЕ\\a.exe"),
                          normalize_for_comparison("d:\\维尔莫\\данные")));
}

TEST(WaitStatus, ParentsComeBeforeChildren) {
  // 30 is a child of 20, which is a child of 10; 40's parent is not among them.
  const std::vector<ProcessEntry> found = {{30, 20}, {40, 99}, {20, 10}, {10, 1}, {50, 10}};
  const auto order = order_by_ancestry(found);
  std::vector<std::uint32_t> pids;
  for (auto i : order) pids.push_back(found[i].pid);
  // Roots come first, then their children, then grandchildren, each level in input order: 40 and
  // 10, then 20 and 50, then 30.
  EXPECT_EQ(pids, (std::vector<std::uint32_t>{40, 10, 20, 50, 30}));
  // A parent loop (pid reuse can make one) still ends.
  EXPECT_EQ(order_by_ancestry({{1, 2}, {2, 1}}).size(), 2u);
}

}  // namespace
}  // namespace velmor::platform
