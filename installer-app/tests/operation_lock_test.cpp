/*
 * Drives acquire_operation_lock through a table of scripted waits and answers, with no real mutex
 * or message box. Each case queues the results its two effects hand back, the call consumes them
 * in order, and the test then compares the outcome text and checks that both queues ran dry. An
 * exhausted queue records a failure and returns a value that ends the run, so one wait or question
 * too many shows up as a failed test and not as a hang.
 */
#include "installer-app/operation_lock.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace velmor::app {
namespace {

// Waits and answers in order: held at once, after a retry, given up, and the
// two failures that end the run with their own text. Unattended, nothing is
// asked and the run gives up after its bounded wait.
TEST(OperationLock, WaitsAsksAndFails) {
  // Parentheses pick the count form of the constructor: kUnattendedLockWaits copies of the
  // timeout. Together with the queue checks below, this pins the number of waits exactly.
  const std::vector<base::Result<std::uint32_t>> timed_out(kUnattendedLockWaits, kWaitTimedOut);
  auto then_held = timed_out;
  // Only the last permitted wait succeeds, so giving up one wait early fails this case.
  then_held.back() = kWaitSignalled;
  const struct {
    std::string name;
    std::vector<base::Result<std::uint32_t>> waits;
    std::vector<base::Result<bool>> answers;
    std::string outcome;  // empty: held
    Attendance attendance = Attendance::Attended;
  } cases[] = {
      {"held", {kWaitSignalled}, {}, ""},
      {"abandoned by a crashed holder", {kWaitAbandoned}, {}, ""},
      {"retried", {kWaitTimedOut, kWaitTimedOut, kWaitSignalled}, {true, true}, ""},
      {"cancelled", {kWaitTimedOut}, {false}, "另一个安装或卸载程序仍在运行，安装已取消"},
      {"no box", {kWaitTimedOut}, {base::fail("MessageBoxW failed")}, "MessageBoxW failed"},
      {"wait failed", {0xFFFFFFFFu}, {}, "installation operation mutex wait failed: WAIT_EVENT(4294967295)"},
      {"no mutex", {base::fail("Access is denied. (os error 5)")}, {}, "Access is denied. (os error 5)"},
      {"unattended, held on the last wait", then_held, {}, "", Attendance::Unattended},
      {"unattended, still held by another",
       timed_out,
       {},
       "another installation or uninstallation is still running after 30 seconds; nobody is asked in an unattended run",
       Attendance::Unattended},
      {"unattended, wait failed",
       {kWaitTimedOut, 0xFFFFFFFFu},
       {},
       "installation operation mutex wait failed: WAIT_EVENT(4294967295)",
       Attendance::Unattended},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::deque<base::Result<std::uint32_t>> waits(k.waits.begin(), k.waits.end());
    std::deque<base::Result<bool>> answers(k.answers.begin(), k.answers.end());
    std::vector<std::string> captions;
    OperationLockEffects effects;
    effects.wait = [&]() -> base::Result<std::uint32_t> {
      if (waits.empty()) {
        ADD_FAILURE() << "waited once too often";
        return kWaitSignalled;
      }
      auto next = waits.front();
      waits.pop_front();
      return next;
    };
    effects.ask_retry = [&](std::string_view text, std::string_view caption) -> base::Result<bool> {
      EXPECT_EQ(text, "另一个安装或卸载程序正在运行。请等它结束后点“重试”，或点“取消”退出。");
      captions.emplace_back(caption);
      if (answers.empty()) {
        ADD_FAILURE() << "asked once too often";
        return false;
      }
      auto next = answers.front();
      answers.pop_front();
      return next;
    };
    const auto acquired = acquire_operation_lock(effects, k.attendance);
    // A held lock maps to the empty string, so one comparison covers success and every error text.
    EXPECT_EQ(acquired ? std::string() : acquired.error(), k.outcome);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(answers.empty());
    // One caption is expected per scripted answer. The unattended cases script none, so this also
    // proves that they asked nothing.
    EXPECT_EQ(captions, std::vector<std::string>(k.answers.size(), "维尔莫安装程序"));
  }
}

}  // namespace
}  // namespace velmor::app
