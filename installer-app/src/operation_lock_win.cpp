#include <windows.h>

#include "installer-app/win/operation_lock.hpp"
#include "installer-base/system_error.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

namespace {

constexpr std::wstring_view kLockName = L"Local\\velmor-installation-operation-v1";

static_assert(kWaitSignalled == WAIT_OBJECT_0 && kWaitAbandoned == WAIT_ABANDONED && kWaitTimedOut == WAIT_TIMEOUT);

}  // namespace

base::Status OperationLock::acquire(Attendance attendance) {
  OperationLockEffects effects;
  effects.wait = [this]() -> base::Result<std::uint32_t> {
    base::UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kLockName.data()));
    if (!mutex) return base::fail(base::last_system_error_text());
    const DWORD waited = WaitForSingleObject(mutex.get(), 3000);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) mutex_ = std::move(mutex);
    return waited;
  };
  effects.ask_retry = [](std::string_view text, std::string_view caption) { return ui::ask_retry(text, caption); };
  return acquire_operation_lock(effects, attendance);
}

// Windows ties mutex ownership to a thread, so this must run on the thread that called acquire.
void OperationLock::release() {
  if (mutex_) ReleaseMutex(mutex_.get());
  mutex_.reset();
}

}  // namespace velmor::app
