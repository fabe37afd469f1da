#include <string>

#include "installer-app/operation_lock.hpp"

namespace velmor::app {

base::Status acquire_operation_lock(const OperationLockEffects& effects, Attendance attendance) {
  for (int waits = 1;; ++waits) {
    const auto waited = effects.wait();
    if (!waited) return base::fail(waited.error());
    if (*waited == kWaitSignalled || *waited == kWaitAbandoned) return {};
    if (*waited != kWaitTimedOut) {
      return base::fail("installation operation mutex wait failed: WAIT_EVENT(" + std::to_string(*waited) + ")");
    }
    if (attendance == Attendance::Unattended) {
      if (waits < kUnattendedLockWaits) continue;
      return base::fail("another installation or uninstallation is still running after " +
                        std::to_string(3 * kUnattendedLockWaits) + " seconds; nobody is asked in an unattended run");
    }
    auto retry =
        effects.ask_retry("另一个安装或卸载程序正在运行。请等它结束后点“重试”，或点“取消”退出。", "维尔莫安装程序");
    if (!retry) return base::fail(retry.error());
    if (!*retry) return base::fail("另一个安装或卸载程序仍在运行，安装已取消");
  }
}

}  // namespace velmor::app
