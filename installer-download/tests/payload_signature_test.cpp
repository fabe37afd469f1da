/*
 * Checks how a payload is bound to a publisher key: the exact text that is signed, and which
 * signatures over it are accepted. The tests sign one shared payload description with fixed keys,
 * alter the description or the signature, and pass both to verify_payload with the accepted keys.
 * Success yields the id of the key that matched, and refusal yields a message compared word for
 * word.
 */
#include "installer-download/payload_signature.hpp"

#include <gtest/gtest.h>

#include "installer-download/release_signing.hpp"

namespace velmor::download {
namespace {

// One repeated byte as the seed gives the same key on every run, and a different byte gives a
// different signer.
SigningKey key_from(std::uint8_t fill) {
  std::array<std::uint8_t, kEd25519KeySize> seed;
  seed.fill(fill);
  return signing_key_from_seed(seed);
}

// The size and digest reach the signed statement; the leading 0x400 does not appear in the text
// expected below.
const bundle::BundleLocation kLocation{0x400, 1048576, base::sha256("payload")};
const SignedRelease kPayload = payload_release("velmor", "prod", "6.1.0", kLocation);

TEST(PayloadStatement, TheReleaseLinesUnderATagOfTheirOwn) {
  EXPECT_EQ(payload_statement(kPayload),
            "velmor-payload-statement-v1\nproductId=velmor\nenvironment=prod\nplatform=win32\narch=x64\n"
            "version=6.1.0\nsize=1048576\nsha256=" +
                base::to_hex(base::sha256("payload")) + "\n");
}

TEST(PayloadSignature, OneSignatureByABuiltInKeyVerifies) {
  const auto publisher = key_from(1), rotated = key_from(2);
  const std::vector<PublisherKey> keys{publisher.public_key, rotated.public_key};
  auto verified = verify_payload(kPayload, std::vector{sign_payload(rotated, kPayload)}, keys);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, rotated.public_key.id);

  // A broken signature beside a good one does not hide it.
  auto broken = sign_payload(publisher, kPayload);
  // One flipped bit spoils the signature. It stands first in the list, so verification must go on
  // past a failure to reach the good one.
  broken.signature[0] ^= 1;
  verified = verify_payload(kPayload, std::vector{broken, sign_payload(rotated, kPayload)}, keys);
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(*verified, rotated.public_key.id);
}

// Every field of the statement is signed: a payload packed or relabelled
// otherwise than the publisher signed it is refused.
TEST(PayloadSignature, AnyOtherStatementIsRefused) {
  const auto publisher = key_from(1);
  const std::vector<PublisherKey> keys{publisher.public_key};
  const std::vector signed_payload{sign_payload(publisher, kPayload)};
  auto other = [](auto change) {
    auto payload = kPayload;
    change(payload);
    return payload;
  };
  // The length row is one byte short of the signed 1048576. payload_release takes no architecture,
  // so that row edits a copy.
  const std::pair<const char*, SignedRelease> cases[] = {
      {"payload bytes", payload_release("velmor", "prod", "6.1.0", {0x400, 1048576, base::sha256("other")})},
      {"payload length", payload_release("velmor", "prod", "6.1.0", {0x400, 1048575, base::sha256("payload")})},
      {"version", payload_release("velmor", "prod", "6.0.9", kLocation)},
      {"product", payload_release("velmor-dev", "prod", "6.1.0", kLocation)},
      {"environment", payload_release("velmor", "test", "6.1.0", kLocation)},
      {"architecture", other([](SignedRelease& p) { p.arch = "arm64"; })},
  };
  for (const auto& [name, payload] : cases) {
    auto verified = verify_payload(payload, signed_payload, keys);
    ASSERT_FALSE(verified) << name;
    EXPECT_EQ(verified.error(), "installer payload signature is invalid") << name;
  }
  // The unchanged payload still verifies, so the refusals above come from the altered fields
  // alone.
  EXPECT_TRUE(verify_payload(kPayload, signed_payload, keys));
}

TEST(PayloadSignature, MissingUnknownKeyAndPolicySignatures) {
  const auto publisher = key_from(1), stranger = key_from(3);
  const std::vector<PublisherKey> keys{publisher.public_key};
  EXPECT_EQ(verify_payload(kPayload, {}, keys).error(), "installer payload signature is missing");
  EXPECT_EQ(verify_payload(kPayload, std::vector{sign_payload(stranger, kPayload)}, keys).error(),
            "installer payload is not signed by a publisher key of this installer");
  // A signature by a stranger's key under the publisher's id.
  auto impostor = sign_payload(stranger, kPayload);
  // An accepted id gets past the key lookup, so the refusal is now about the signature, not about
  // an unknown publisher.
  impostor.key_id = publisher.public_key.id;
  EXPECT_EQ(verify_payload(kPayload, std::vector{impostor}, keys).error(), "installer payload signature is invalid");
  // The publisher's policy signature over the very same fields is no payload signature.
  const auto policy = sign_release(publisher, kPayload);
  // The policy signature is base64 text and the payload signature raw bytes. After the conversion,
  // the signed statement is what differs.
  bundle::PayloadSignature reused{policy.key_id, {}};
  const auto bytes = decode_base64(policy.signature).value();
  std::copy(bytes.begin(), bytes.end(), reused.signature.begin());
  EXPECT_EQ(verify_payload(kPayload, std::vector{reused}, keys).error(), "installer payload signature is invalid");
}

}  // namespace
}  // namespace velmor::download
