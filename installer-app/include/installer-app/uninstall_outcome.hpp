#pragma once
// How an uninstall ends: the exit code, the standard-error line, the log
// line and the report to show, from the removal's outcome.

#include <optional>
#include <string_view>

#include "installer-app/run_outcome.hpp"
#include "installer-app/uninstall_options.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

// The user declined on the confirmation.
inline constexpr std::string_view kUninstallDeclinedText = "卸载已取消";

// 0 on success; 1 when the user declined; 2 otherwise, with the standard
// error line, "uninstall failed with exit code 2: <error>" and the report,
// which --quiet leaves unshown.
EntryExit uninstall_exit(const base::Status& outcome, const UninstallOptions& options, std::string_view log_path);

}  // namespace velmor::app
