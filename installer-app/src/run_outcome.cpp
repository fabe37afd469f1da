#include "installer-app/run_outcome.hpp"

#include "installer-app/failure_report.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::app {

EntryExit entry_exit(const InstallOutcome& outcome, bool silent, std::string_view log_path) {
  EntryExit out;
  if (outcome.status) {
    if (silent) out.log_lines.emplace_back("silent install completed");
    return out;
  }
  const auto& error = outcome.status.error();
  if (silent && error == platform::kInstallCancelledText) {
    out.code = 1;
    out.log_lines.emplace_back("silent install cancelled by the user");
    return out;
  }
  out.code = 2;
  out.standard_error = "installer: " + error + "\n";
  out.log_lines.push_back((silent ? "silent install failed with exit code 2: " : "interactive install failed: ") +
                          error);
  out.report = install_failure_report(error, outcome.phase, log_path);
  return out;
}

}  // namespace velmor::app
