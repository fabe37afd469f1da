/*
 * Holds a named mutex as the lock on installing, and asks the user whether to retry when another
 * holder keeps it beyond three seconds.
 */
#include <windows.h>

#include <string>

#include "installer-app/operation_lock.hpp"
#include "installer-base/system_error.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

namespace {

constexpr std::wstring_view kLockName = L"Local\\velmor-installation-operation-v1";
constexpr std::string_view kCaption = "维尔莫安装程序";

}  // namespace

base::Status OperationLock::acquire() {
  for (;;) {
    base::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kLockName.data()));
    if (!mutex) return base::fail(base::last_system_error_text());
    const DWORD waited = WaitForSingleObject(mutex.get(), 3000);
    // An abandoned mutex counts as acquired: its owner ended without releasing it, and Windows
    // passes ownership to this waiter.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      mutex_ = std::move(mutex);
      return {};
    }
    if (waited != WAIT_TIMEOUT) {
      return base::fail("installation operation mutex wait failed: WAIT_EVENT(" + std::to_string(waited) + ")");
    }
    mutex.reset();
    auto retry = ui::ask_retry("另一个安装或卸载程序正在运行。请等它结束后点“重试”，或点“取消”退出。", kCaption);
    if (!retry) return base::fail(retry.error());
    if (!*retry) return base::fail("另一个安装或卸载程序仍在运行，安装已取消");
  }
}

// Windows ties mutex ownership to a thread, so this must run on the thread that called acquire.
void OperationLock::release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

}  // namespace velmor::app
