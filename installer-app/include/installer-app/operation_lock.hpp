#pragma once
// One installation or uninstallation at a time on the machine: a named
// mutex, with the retry question while another holds it.

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer-app/attendance.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

// Results of a wait for the mutex, as WaitForSingleObject gives them.
inline constexpr std::uint32_t kWaitSignalled = 0;
inline constexpr std::uint32_t kWaitAbandoned = 0x80;
inline constexpr std::uint32_t kWaitTimedOut = 0x102;

struct OperationLockEffects {
  // Creates (or opens) the mutex and waits 3 seconds for it: the wait's
  // result, the mutex kept when it is signalled or abandoned and closed
  // otherwise; an error when the mutex cannot be created.
  std::function<base::Result<std::uint32_t>()> wait;
  // The retry question: true for Retry.
  std::function<base::Result<bool>(std::string_view text, std::string_view caption)> ask_retry;
};

// Unattended, the waits of 3 seconds before the run gives up (30 seconds).
inline constexpr int kUnattendedLockWaits = 10;

// Waits until the lock is held, asking between waits whether to retry;
// unattended, asking nothing and giving up after kUnattendedLockWaits.
// Errors: the creation's, the box's, "另一个安装或卸载程序仍在运行，安装已取消"
// on Cancel, "another installation or uninstallation is still running after
// 30 seconds; nobody is asked in an unattended run" when it gives up, and
// "installation operation mutex wait failed: WAIT_EVENT(<n>)" for any other
// wait result.
base::Status acquire_operation_lock(const OperationLockEffects& effects, Attendance attendance = Attendance::Attended);

}  // namespace velmor::app
