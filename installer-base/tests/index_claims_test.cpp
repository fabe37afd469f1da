#include "installer-base/index_claims.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velmor::base {
namespace {

// Threads taking from both ends at once: every index exactly once, each
// end in its own order, and nothing after the two ends meet.
TEST(IndexClaimsTest, EveryIndexIsTakenOnceFromEitherEnd) {
  for (const std::uint32_t size : {0u, 1u, 2u, 3u, 200001u}) {
    IndexClaims positions(size);
    std::vector<std::vector<std::size_t>> taken(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < taken.size(); ++t) {
      threads.emplace_back([&, t] {
        while (const auto i = (t % 2 == 1 ? positions.claim_highest() : positions.claim_lowest()))
          taken[t].push_back(*i);
      });
    }
    for (auto& thread : threads) thread.join();
    std::vector<int> times(size, 0);
    for (std::size_t t = 0; t < taken.size(); ++t) {
      for (std::size_t k = 0; k < taken[t].size(); ++k) {
        ASSERT_LT(taken[t][k], size);
        ++times[taken[t][k]];
        if (k == 0) continue;
        if (t % 2 == 0) {
          EXPECT_GT(taken[t][k], taken[t][k - 1]);
        } else {
          EXPECT_LT(taken[t][k], taken[t][k - 1]);
        }
      }
    }
    for (std::uint32_t i = 0; i < size; ++i) ASSERT_EQ(times[i], 1) << "index " << i << " of " << size;
    EXPECT_FALSE(positions.claim_lowest());
    EXPECT_FALSE(positions.claim_highest());
  }
  // Alternating ends meet in the middle.
  IndexClaims front(3);
  EXPECT_EQ(front.claim_lowest(), 0u);
  EXPECT_EQ(front.claim_highest(), 2u);
  EXPECT_EQ(front.claim_lowest(), 1u);
  EXPECT_FALSE(front.claim_highest());
}

}  // namespace
}  // namespace velmor::base
