#include "installer-base/system_random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmor::base {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A fill that stops short leaves the end of the buffer as it was; a stuck
// source gives two draws alike. Any 32 random bytes are all zero, or two
// draws of them equal, with probability 2^-256.
TEST(SystemRandom, FillsTheWholeBufferAfresh) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{32}, std::size_t{4097}}) {
    std::vector<std::uint8_t> first(size), second(size);
    ASSERT_TRUE(system_random(first)) << size;
    ASSERT_TRUE(system_random(second)) << size;
    if (size == 0) continue;
    const auto head = std::span(first).first(32);
    const auto tail = std::span(first).last(32);
    EXPECT_FALSE(all_zero(head)) << size;
    EXPECT_FALSE(all_zero(tail)) << size;
    EXPECT_FALSE(std::equal(tail.begin(), tail.end(), second.end() - 32)) << size;
  }
}

}  // namespace
}  // namespace velmor::base
