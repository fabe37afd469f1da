#pragma once
// How a run of a role ended, and what the entry makes of it: the exit code,
// the standard-error line, the log lines and the failure report.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-app/attendance.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_error.hpp"

namespace velmor::app {

// How a role's run ended; a failure's phase names the unfinished step in the
// failure report, and a cancel is told by its kind, never by its text.
using platform::InstallStatus;

struct EntryExit {
  int code = 0;
  std::vector<std::string> log_lines;
  std::optional<std::string> standard_error;  // with its line break
  std::optional<std::string> report;          // the failure-details text to show
};

// `silent`: the run counted as silent (a "--silent" argument). Unattended,
// a failure gets no report, and the log says that none was shown.
EntryExit entry_exit(const InstallStatus& outcome, bool silent, std::string_view log_path,
                     Attendance attendance = Attendance::Attended);

}  // namespace velmor::app
