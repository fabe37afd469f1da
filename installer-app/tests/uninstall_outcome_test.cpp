/*
 * Checks how uninstall_exit turns a status, the options and the log path into an exit code, log
 * lines, standard error text and an optional report: 0 for success, 1 for a declined run and 2 for
 * a failure.
 */
#include "installer-app/uninstall_outcome.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

TEST(UninstallOutcome, CodesLinesAndTheReportQuietLeavesOut) {
  UninstallOptions silent;
  silent.silent = true;
  UninstallOptions quiet = silent;
  quiet.quiet = true;
  EXPECT_EQ(uninstall_exit({}, silent, "l").code, 0);
  EXPECT_TRUE(uninstall_exit({}, silent, "l").log_lines.empty());
  // A decline arrives as an ordinary failure and is told apart by its text, so the flow and this
  // function must use the same constant.
  const auto declined = uninstall_exit(base::fail(std::string(kUninstallDeclinedText)), {}, "l");
  EXPECT_EQ(declined.code, 1);
  EXPECT_FALSE(declined.report);
  const base::Status failed = base::fail("uninstall could not remove 1 item(s): x: in use (os error 32)");
  const auto shown = uninstall_exit(failed, silent, "C:\\l.log");
  EXPECT_EQ(shown.code, 2);
  EXPECT_EQ(shown.standard_error, "installer: " + failed.error() + "\n");
  EXPECT_EQ(shown.log_lines, (std::vector<std::string>{"uninstall failed with exit code 2: " + failed.error()}));
  ASSERT_TRUE(shown.report);
  EXPECT_TRUE(shown.report->starts_with("卸载未能完成"));
  // The same failure as above: quiet drops the report but keeps code 2, while silent alone still
  // gets the report.
  const auto unattended = uninstall_exit(failed, quiet, "C:\\l.log");
  EXPECT_EQ(unattended.code, 2);
  EXPECT_FALSE(unattended.report);
}

}  // namespace
}  // namespace velmor::app
