#include "installer-app/run_outcome.hpp"

#include "installer-app/failure_report.hpp"

namespace velmor::app {

EntryExit entry_exit(const InstallStatus& outcome, bool silent, std::string_view log_path, Attendance attendance) {
  EntryExit out;
  if (outcome) {
    if (silent) out.log_lines.emplace_back("silent install completed");
    return out;
  }
  const auto& error = outcome.error().text;
  if (silent && outcome.error().cancelled()) {
    out.code = 1;
    out.log_lines.emplace_back("silent install cancelled by the user");
    return out;
  }
  out.code = 2;
  out.standard_error = "installer: " + error + "\n";
  out.log_lines.push_back((silent ? "silent install failed with exit code 2: " : "interactive install failed: ") +
                          error);
  if (attendance == Attendance::Unattended) {
    out.log_lines.emplace_back("failure details not shown: nobody can answer a box in an unattended run");
  } else {
    out.report = install_failure_report(error, outcome.error().phase, log_path);
  }
  return out;
}

}  // namespace velmor::app
