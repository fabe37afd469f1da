/*
 * Drives a channel from both ends and a one-slot cell from its writer, checking how a value, an
 * empty queue and a departed partner are told apart. An end is dropped by moving it into a local
 * of an inner block, so the disconnect happens at that block's closing brace.
 */
#include "installer-base/channel.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmor::base {
namespace {

TEST(Channel, DeliversEverythingThenReportsDisconnect) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([tx = tx, w]() mutable {
      for (int i = 0; i < 1000; ++i) tx.send(w * 1000 + i);
    });
  }
  { auto drop = std::move(tx); }
  // The original sender is gone by now. Were it still alive, recv would have no disconnect to end
  // this loop on.
  long long sum = 0;
  int count = 0;
  while (auto v = rx.recv()) {
    sum += *v;
    ++count;
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(count, 4000);
  // The workers send 0 to 3999 once each, which adds up to 7998000.
  EXPECT_EQ(sum, 3999LL * 4000 / 2);
  std::optional<int> out;
  EXPECT_EQ(rx.try_recv(out), TryRecv::Disconnected);
}

TEST(Channel, TryRecvTellsEmptyFromDisconnected) {
  auto [tx, rx] = make_channel<std::string>();
  std::optional<std::string> out;
  EXPECT_EQ(rx.try_recv(out), TryRecv::Empty);
  tx.send("a");
  EXPECT_EQ(rx.try_recv(out), TryRecv::Value);
  EXPECT_EQ(out, "a");
  { auto drop = std::move(tx); }
  EXPECT_EQ(rx.try_recv(out), TryRecv::Disconnected);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto drop = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(OneSlot, KeepsTheFirstAnswerOnly) {
  auto [writer, slot] = OneSlot<int>::make();
  std::optional<int> out;
  EXPECT_EQ(slot->try_take(out), TryRecv::Empty);
  std::thread t([w = std::move(writer)]() mutable {
    w.write(7);
    w.write(8);
  });
  t.join();
  EXPECT_EQ(slot->try_take(out), TryRecv::Value);
  EXPECT_EQ(out, 7);
  // One take spends the slot: the 8 was dropped, not queued behind the 7.
  EXPECT_EQ(slot->try_take(out), TryRecv::Disconnected);
}

TEST(OneSlot, AWriterThatLeavesSilentlyDisconnects) {
  auto [writer, slot] = OneSlot<int>::make();
  { auto drop = std::move(writer); }
  std::optional<int> out;
  EXPECT_EQ(slot->try_take(out), TryRecv::Disconnected);
}

}  // namespace
}  // namespace velmor::base
