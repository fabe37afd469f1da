#pragma once
// The indices of a sequence handed out once each, the lowest or the highest
// left, to threads that share the sequence without a lock: half a pool can
// work from each end.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmor::base {

// For at most 2^32 - 1 indices: both ends live in one atomic word.
class IndexClaims {
 public:
  explicit IndexClaims(std::uint32_t size) : range_(size) {}

  // The lowest index not yet taken; none when every index is taken.
  std::optional<std::size_t> claim_lowest() { return claim(false); }
  // The highest index not yet taken; none when every index is taken.
  std::optional<std::size_t> claim_highest() { return claim(true); }

 private:
  std::optional<std::size_t> claim(bool from_back) {
    auto range = range_.load();
    for (;;) {
      const auto front = range >> 32, back = range & 0xffffffffu;  // taken: [0, front) and [back, size)
      if (front >= back) return std::nullopt;
      const auto next = from_back ? (front << 32) | (back - 1) : ((front + 1) << 32) | back;
      if (range_.compare_exchange_weak(range, next)) return static_cast<std::size_t>(from_back ? back - 1 : front);
    }
  }

  std::atomic<std::uint64_t> range_;
};

}  // namespace velmor::base
