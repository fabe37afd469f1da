/*
 * Checks SHA-256 along three paths: the one-shot sha256(), the incremental Sha256 object, and
 * parse_sha256_hex, whose result is compared with a computed digest.
 */
#include "installer-base/sha256.hpp"

#include <gtest/gtest.h>

namespace velmor::base {
namespace {

TEST(Sha256, MatchesKnownDigests) {
  EXPECT_EQ(to_hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Feeding in pieces, and reusing the object after finish(), must not change the digest.
TEST(Sha256, StreamsAndRestartsAfterFinish) {
  const std::string million(1000000, 'a');
  Sha256 h;
  // 4099 is 64 * 64 + 3, so each piece starts three bytes further into a 64-byte SHA-256 block
  // than the last; substr cuts the 244th piece to 3943 bytes.
  for (std::size_t i = 0; i < million.size(); i += 4099) h.update(std::string_view(million).substr(i, 4099));
  EXPECT_EQ(to_hex(h.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  h.update("abc");
  EXPECT_EQ(to_hex(h.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, ParsesHexInEitherCase) {
  Sha256Digest d{};
  EXPECT_TRUE(parse_sha256_hex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", d));
  EXPECT_EQ(d, sha256("abc"));
  EXPECT_FALSE(parse_sha256_hex(std::string(63, 'a'), d));
  EXPECT_FALSE(parse_sha256_hex(std::string(65, 'a'), d));
  // The length is right here, so only the non-hex last digit can cause the refusal.
  EXPECT_FALSE(parse_sha256_hex(std::string(63, 'a') + "g", d));
}

}  // namespace
}  // namespace velmor::base
