#pragma once
// Positions of a sequence handed out once each, from either end, to
// threads that share the sequence without a lock.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor::platform {

// For at most 2^32 - 1 positions: both ends live in one atomic word.
class TwoEnded {
 public:
  explicit TwoEnded(std::uint32_t size) : range_(size) {}

  // The lowest position not yet taken (or the highest, `from_back`); none
  // when every position is taken.
  std::optional<std::size_t> claim(bool from_back) {
    auto range = range_.load();
    for (;;) {
      const auto front = range >> 32, back = range & 0xffffffffu;  // taken: [0, front) and [back, size)
      if (front >= back) return std::nullopt;
      const auto next = from_back ? (front << 32) | (back - 1) : ((front + 1) << 32) | back;
      if (range_.compare_exchange_weak(range, next)) return static_cast<std::size_t>(from_back ? back - 1 : front);
    }
  }

 private:
  std::atomic<std::uint64_t> range_;
};

}  // namespace velmor::platform
