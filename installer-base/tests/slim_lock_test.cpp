#include "installer-base/slim_lock.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <vector>

namespace velmor::base {
namespace {

using namespace std::chrono_literals;

// A bounded queue between threads, the way the placement uses these: every
// value arrives once, the producers block while it is full, and a consumer
// woken by one notify does not leave the others asleep forever.
TEST(SlimLock, BoundedQueueDeliversEveryValueOnce) {
  SlimMutex mutex;
  SlimCondition filled, room;
  std::deque<int> queue;
  bool done = false;
  constexpr int kProducers = 3, kEach = 5000;
  constexpr std::size_t kCapacity = 4;
  std::vector<int> seen(kProducers * kEach, 0);
  std::vector<std::thread> threads;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i) {
        std::unique_lock lock(mutex);
        room.wait(lock, [&] { return queue.size() < kCapacity; });
        queue.push_back(p * kEach + i);
        lock.unlock();
        filled.notify_one();
      }
    });
  }
  std::vector<std::thread> consumers;
  for (int c = 0; c < 2; ++c) {
    consumers.emplace_back([&] {
      std::unique_lock lock(mutex);
      for (;;) {
        filled.wait(lock, [&] { return !queue.empty() || done; });
        if (queue.empty()) return;
        ++seen[queue.front()];
        queue.pop_front();
        room.notify_one();
      }
    });
  }
  for (auto& t : threads) t.join();
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  filled.notify_all();
  for (auto& t : consumers) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 1) << "value " << i;
}

TEST(SlimLock, WaitForTellsATimeoutFromAWake) {
  SlimMutex mutex;
  SlimCondition changed;
  bool flag = false;
  {
    std::unique_lock lock(mutex);
    EXPECT_FALSE(changed.wait_for(lock, 20ms, [&] { return flag; }));
    EXPECT_TRUE(lock.owns_lock());
  }
  std::thread setter([&] {
    {
      std::lock_guard lock(mutex);
      flag = true;
    }
    changed.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return flag; }));
  }
  setter.join();
  // Already true: no wait at all, even with no time left.
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, 0ms, [&] { return flag; }));
}

TEST(SlimLock, TryLockFailsWhileAnotherThreadHoldsIt) {
  SlimMutex mutex;
  std::unique_lock held(mutex);
  bool got = true;
  std::thread other([&] { got = mutex.try_lock(); });
  other.join();
  EXPECT_FALSE(got);
  held.unlock();
  std::thread again([&] {
    got = mutex.try_lock();
    if (got) mutex.unlock();
  });
  again.join();
  EXPECT_TRUE(got);
}

}  // namespace
}  // namespace velmor::base
