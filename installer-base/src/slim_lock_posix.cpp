#include "installer-base/slim_lock.hpp"

namespace velmor::base {

void SlimMutex::lock() noexcept { lock_.lock(); }
void SlimMutex::unlock() noexcept { lock_.unlock(); }
bool SlimMutex::try_lock() noexcept { return lock_.try_lock(); }

void SlimCondition::notify_one() noexcept { condition_.notify_one(); }
void SlimCondition::notify_all() noexcept { condition_.notify_all(); }

void SlimCondition::wait_once(std::unique_lock<SlimMutex>& lock, std::chrono::milliseconds timeout) {
  // The caller's lock holds the std::mutex: lent for the wait, given back after.
  std::unique_lock inner(lock.mutex()->lock_, std::adopt_lock);
  if (timeout == std::chrono::milliseconds::max()) {
    condition_.wait(inner);
  } else {
    condition_.wait_for(inner, timeout);
  }
  inner.release();
}

}  // namespace velmor::base
