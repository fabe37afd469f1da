#include "velmor-doh/random_id.hpp"

#include <gtest/gtest.h>

#include <set>

namespace velmor::doh {
namespace {

// A source stuck on one value makes every query's ID guessable. 32 draws
// of a uniform 16-bit value are all equal with probability 2^-496.
TEST(RandomQueryId, Varies) {
  std::set<std::uint16_t> seen;
  for (int i = 0; i < 32; ++i) seen.insert(random_query_id().value());
  EXPECT_GT(seen.size(), 1u);
}

}  // namespace
}  // namespace velmor::doh
