/*
 * Implements the mutex and condition variable on SRWLOCK and CONDITION_VARIABLE, kept in
 * pointer-sized fields that are viewed as the Windows types for each call.
 */
#include <windows.h>

#include <algorithm>

#include "installer-base/slim_lock.hpp"

namespace velmor::base {

// The casts below rely on the storage having exactly the size of both types.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK srw(void*& storage) { return reinterpret_cast<PSRWLOCK>(&storage); }
PCONDITION_VARIABLE condition(void*& storage) { return reinterpret_cast<PCONDITION_VARIABLE>(&storage); }
}  // namespace

void SlimMutex::lock() noexcept { AcquireSRWLockExclusive(srw(lock_)); }
void SlimMutex::unlock() noexcept { ReleaseSRWLockExclusive(srw(lock_)); }
bool SlimMutex::try_lock() noexcept { return TryAcquireSRWLockExclusive(srw(lock_)) != 0; }

void SlimCondition::notify_one() noexcept { WakeConditionVariable(condition(condition_)); }
void SlimCondition::notify_all() noexcept { WakeAllConditionVariable(condition(condition_)); }

// Releases the lock while asleep and holds it again on return, also after a timeout. Wakes can be
// spurious, so the caller must recheck its condition. A negative timeout is clamped to 0.
void SlimCondition::wait_once(std::unique_lock<SlimMutex>& lock, std::chrono::milliseconds timeout) {
  // INFINITE, or a finite wait just below it.
  const DWORD ms =
      timeout == std::chrono::milliseconds::max()
          ? INFINITE
          : static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INFINITE - 1));
  // A timeout (ERROR_TIMEOUT) is told by the caller's clock and predicate.
  (void)SleepConditionVariableSRW(condition(condition_), srw(lock.mutex()->lock_), ms, 0);
}

}  // namespace velmor::base
