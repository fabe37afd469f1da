/*
 * Checks how entry_exit turns the outcome of an install into what the process leaves behind: an
 * exit code, log lines, text for standard error and an optional report. Success gives 0, a cancel
 * in a silent run gives 1, and the other failures tried here give 2. Outcome, log path and
 * attendance are passed in as plain values, so no install has to run. The later tests look at when
 * the report is withheld and which step it names.
 */
#include "installer-app/run_outcome.hpp"

#include <gtest/gtest.h>

#include "installer-app/failure_report.hpp"

namespace velmor::app {
namespace {

using platform::InstallError;
using platform::InstallErrorKind;
using platform::InstallPhase;

constexpr std::string_view kLog = "C:\\Temp\\velmor-installer\\installer.log";

TEST(EntryExit, CodesLinesAndReports) {
  struct Case {
    InstallStatus outcome;
    bool silent;
    int code;
    std::vector<std::string> lines;
    // Stands for both the report and the standard error line, which in these attended runs appear
    // together or not at all.
    bool reported;
  };
  // Used twice below: a silent run treats it as a cancel with code 1 and no report, while an
  // interactive run treats the same error as a failure with code 2 and a report.
  const InstallStatus cancelled =
      std::unexpected(InstallError{InstallPhase::Writing, InstallErrorKind::Cancelled, "安装已取消"});
  // An outcome written as {} is a success, since a value-initialised InstallStatus holds no error.
  const Case cases[] = {
      {{}, true, 0, {"silent install completed"}, false},
      {{}, false, 0, {}, false},
      {cancelled, true, 1, {"silent install cancelled by the user"}, false},
      {cancelled, false, 2, {"interactive install failed: 安装已取消"}, true},
      // The text alone does not make a cancel: a failure of another kind is reported.
      {std::unexpected(InstallError{InstallPhase::Writing, InstallErrorKind::Other, "安装已取消"}),
       true,
       2,
       {"silent install failed with exit code 2: 安装已取消"},
       true},
      {std::unexpected(
           InstallError{InstallPhase::Preparing, InstallErrorKind::Other, "installer bundle hash mismatch"}),
       true,
       2,
       {"silent install failed with exit code 2: installer bundle hash mismatch"},
       true},
  };
  for (const auto& c : cases) {
    const auto exit = entry_exit(c.outcome, c.silent, kLog);
    // A success has no error to read, so it gets a fixed label. For a failure the label is also
    // the text expected after the standard error prefix.
    const auto what = c.outcome ? std::string("success") : c.outcome.error().text;
    EXPECT_EQ(exit.code, c.code) << what;
    EXPECT_EQ(exit.log_lines, c.lines) << what;
    EXPECT_EQ(exit.report.has_value(), c.reported) << what;
    EXPECT_EQ(exit.standard_error.has_value(), c.reported) << what;
    if (c.reported) {
      EXPECT_EQ(*exit.standard_error, "installer: " + what + "\n");
    }
  }
}

// Unattended, the failure keeps its code, standard error and log line, gets
// no box, and the log says none was shown; success and cancel are as ever.
TEST(EntryExit, AnUnattendedRunShowsNoReport) {
  const auto failed =
      entry_exit(platform::refused("installer bundle hash mismatch"), true, kLog, Attendance::Unattended);
  EXPECT_EQ(failed.code, 2);
  EXPECT_FALSE(failed.report);
  EXPECT_EQ(failed.standard_error, "installer: installer bundle hash mismatch\n");
  EXPECT_EQ(failed.log_lines,
            (std::vector<std::string>{"silent install failed with exit code 2: installer bundle hash mismatch",
                                      "failure details not shown: nobody can answer a box in an unattended run"}));
  const InstallStatus cancelled =
      std::unexpected(InstallError{InstallPhase::Writing, InstallErrorKind::Cancelled, "安装已取消"});
  // These two outcomes have no report to withhold, so being unattended changes neither the cancel
  // code nor the single success line.
  EXPECT_EQ(entry_exit(cancelled, true, kLog, Attendance::Unattended).code, 1);
  EXPECT_EQ(entry_exit({}, true, kLog, Attendance::Unattended).log_lines,
            std::vector<std::string>{"silent install completed"});
}

// The report names the step in which the installation failed, not the
// first step whatever happened.
TEST(EntryExit, TheReportNamesThePhaseOfTheFailure) {
  const auto error = "write C:\\Velmor\\velmor.exe: Access is denied. (os error 5)";
  // The expected step comes from failure_step_name, so this check follows a change of wording.
  const auto writing =
      entry_exit(std::unexpected(InstallError{InstallPhase::Writing, InstallErrorKind::Other, error}), true, kLog);
  ASSERT_TRUE(writing.report);
  EXPECT_NE(writing.report->find("未完成步骤：" + std::string(failure_step_name(InstallPhase::Writing)) + "\n"),
            std::string::npos)
      << *writing.report;
  // Without this difference, a report that named the default step every time would pass the check
  // above.
  EXPECT_NE(failure_step_name(InstallPhase::Writing), failure_step_name(std::nullopt));
  // A refusal is reported under the preparation step, here pinned by its literal name and in an
  // interactive run.
  const auto before = entry_exit(platform::refused("configuration is invalid"), false, kLog);
  EXPECT_NE(before.report->find("未完成步骤：准备安装\n"), std::string::npos);
}

}  // namespace
}  // namespace velmor::app
