#include "installer-app/uninstall_outcome.hpp"

#include "installer-app/failure_report.hpp"

namespace velmor::app {

EntryExit uninstall_exit(const base::Status& outcome, const UninstallOptions& options, std::string_view log_path) {
  EntryExit out;
  if (outcome) return out;
  if (outcome.error() == kUninstallDeclinedText) {
    out.code = 1;
    out.log_lines.emplace_back("uninstall declined by the user");
    return out;
  }
  out.code = 2;
  out.standard_error = "installer: " + outcome.error() + "\n";
  out.log_lines.push_back("uninstall failed with exit code 2: " + outcome.error());
  if (!options.quiet) out.report = uninstall_failure_report(outcome.error(), log_path);
  return out;
}

}  // namespace velmor::app
