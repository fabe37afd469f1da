#pragma once
// A mutex and a condition variable for the threads that pass files and
// blocks to each other. On Windows they are the system's slim reader/writer
// lock and condition variable: the C++ library's (winpthreads) park a waiting
// thread on a semaphore, a system call for every wait and wake, and under
// Wine a round trip to its server, where the slim ones are futexes.
// Elsewhere they are std::mutex and std::condition_variable.

#include <chrono>
#include <mutex>
#ifndef _WIN32
#include <condition_variable>
#endif

namespace velmor::base {

class SlimMutex {
 public:
  SlimMutex() = default;
  SlimMutex(const SlimMutex&) = delete;
  SlimMutex& operator=(const SlimMutex&) = delete;

  void lock() noexcept;
  void unlock() noexcept;
  bool try_lock() noexcept;

 private:
  friend class SlimCondition;
#ifdef _WIN32
  void* lock_ = nullptr;  // an SRWLOCK, SRWLOCK_INIT
#else
  std::mutex lock_;
#endif
};

class SlimCondition {
 public:
  SlimCondition() = default;
  SlimCondition(const SlimCondition&) = delete;
  SlimCondition& operator=(const SlimCondition&) = delete;

  void notify_one() noexcept;
  void notify_all() noexcept;

  template <class Predicate>
  void wait(std::unique_lock<SlimMutex>& lock, Predicate ready) {
    while (!ready()) wait_once(lock, std::chrono::milliseconds::max());
  }

  // What `ready` says in the end: false when `timeout` passed with it false.
  template <class Rep, class Period, class Predicate>
  bool wait_for(std::unique_lock<SlimMutex>& lock, std::chrono::duration<Rep, Period> timeout, Predicate ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) return ready();
      wait_once(lock, left);
    }
    return true;
  }

 private:
  // Returns on a wake, after `timeout`, or for no reason at all.
  void wait_once(std::unique_lock<SlimMutex>& lock, std::chrono::milliseconds timeout);
#ifdef _WIN32
  void* condition_ = nullptr;  // a CONDITION_VARIABLE, CONDITION_VARIABLE_INIT
#else
  std::condition_variable condition_;
#endif
};

}  // namespace velmor::base
