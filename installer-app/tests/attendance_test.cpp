#include "installer-app/attendance.hpp"

#include <gtest/gtest.h>

#include "velmor-test/os_arguments.hpp"

#include <string>
#include <vector>

namespace velmor::app {
namespace {

std::vector<base::OsString> args(std::initializer_list<std::string_view> words) {
  return test_support::os_arguments(words);
}

// --quiet is unattended anywhere; --silent only where nobody sees the
// desktop; a run that shows its window stays attended.
TEST(Attendance, QuietOrSilentWhereNobodySeesTheDesktop) {
  const struct {
    std::vector<base::OsString> arguments;
    bool desktop_visible;
    Attendance expected;
  } cases[] = {
      {args({"--quiet"}), true, Attendance::Unattended},
      {args({"--channel", "3", "--quiet"}), true, Attendance::Unattended},
      {args({"--silent"}), false, Attendance::Unattended},
      {args({"--silent"}), true, Attendance::Attended},
      {args({}), false, Attendance::Attended},
      {args({"--QUIET", "--quiet=1", "quiet"}), true, Attendance::Attended},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run_attendance(c.arguments, c.desktop_visible), c.expected)
        << c.arguments.size() << " arguments, desktop " << (c.desktop_visible ? "seen" : "unseen");
  }
}

}  // namespace
}  // namespace velmor::app
