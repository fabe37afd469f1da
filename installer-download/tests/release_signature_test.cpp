/*
 * Signs one fixed release with keys made from known seeds and checks which signatures verification
 * takes, and with which error it turns the others down. The signing side builds a text statement
 * from the release and an optional expiry and signs it; the verifying side must arrive at the same
 * statement from the fields it is given. The later tests rest on what the earlier ones pin down:
 * the exact statement text, the key and base64 formats, and the expiry format. The current time is
 * passed in as an argument, so no result depends on the day the tests run.
 */
#include "installer-download/release_signature.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer-download/release_signing.hpp"
#include "installer-download/version_number.hpp"
#include "signed_policy.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using std::chrono::sys_days;
using namespace std::chrono;

// Shared by the tests below as the release that was really signed. It is const, so a test that
// needs a different field changes its own copy.
const SignedRelease kRelease{"velmor-client",
                             "prod",
                             "win32",
                             "x64",
                             "6.1.0",
                             1048576,
                             "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};

TEST(ReleaseStatement, OneLineAFieldInAFixedOrder) {
  // Written out as a literal rather than built from kRelease, so a change to a label, the field
  // order or a line ending fails here. Such a change would also invalidate signatures made over
  // the earlier text.
  const std::string fields =
      "velmor-release-statement-v1\nproductId=velmor-client\nenvironment=prod\nplatform=win32\narch=x64\n"
      "version=6.1.0\nsize=1048576\nsha256=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\n";
  EXPECT_EQ(release_statement(kRelease, std::nullopt), fields);
  // The expiry line comes last, after the unchanged fields, and is left out altogether when there
  // is no expiry. A dated and an undated signature therefore cover different texts.
  EXPECT_EQ(release_statement(kRelease, "2027-01-14T00:00:00Z"), fields + "expires=2027-01-14T00:00:00Z\n");
  auto large = kRelease;
  // The largest 64-bit unsigned value, 2^64 - 1. It would come out negative through a signed type
  // and rounded through a double.
  large.size = 18446744073709551615u;
  EXPECT_NE(release_statement(large, std::nullopt).find("\nsize=18446744073709551615\n"), std::string::npos);
}

// RFC 8032's first test vector: the library is Ed25519 as published.
TEST(ReleaseSigning, KeysAndSignaturesAreEd25519) {
  const auto seed = *decode_base64("nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A=");
  // Must stop the test on failure: the fixed-size span on the next line has undefined behaviour if
  // the seed is not exactly kEd25519KeySize bytes long.
  ASSERT_EQ(seed.size(), kEd25519KeySize);
  const auto key = signing_key_from_seed(std::span<const std::uint8_t, kEd25519KeySize>(seed.data(), seed.size()));
  EXPECT_EQ(encode_base64(key.public_key.key), "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
  EXPECT_EQ(key.public_key.id, "21fe31dfa154a261");
  EXPECT_EQ(sign_message(key, ""),
            "5VZDAMNgrHKQhuLMgG6CioSHfx645dl02HPgZSJJAVVfuIIVkKM7rMYeOXAc+bRr0lv18FlbviRlUUFDjnoQCw==");

  // Two blocks in different shapes: the first follows a line of other text and has its body on one
  // line, the second has CRLF line ends and a body split in two. The PEM carries no key id, so the
  // id expected below has to be derived from the key itself.
  const auto keys = read_publisher_keys(
      "comment\n-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
      "-----END PUBLIC KEY-----\n-----BEGIN PUBLIC KEY-----\r\nMCowBQYDK2VwAyEAt36y6/4CEsw1tpbu4VuXKGCofZJUYxgH\r\n"
      "roT7W0Tw9zM=\r\n-----END PUBLIC KEY-----\r\n");
  ASSERT_TRUE(keys) << keys.error();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0].id, "21fe31dfa154a261");
  EXPECT_EQ((*keys)[0].key, key.public_key.key);
}

TEST(ReleaseSigning, PublisherKeyListsThatAreNotEd25519AreRefused) {
  const struct {
    std::string pem;
    std::string error;
  } cases[] = {
      {"", "no PEM PUBLIC KEY block"},
      {"-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA11qY\n", "PEM PUBLIC KEY block has no end line"},
      {"-----BEGIN PUBLIC KEY-----\nMCow*QYD\n-----END PUBLIC KEY-----\n", "PEM PUBLIC KEY block is not base64"},
      // A P-256 key, the other kind a publisher might hold.
      {"-----BEGIN PUBLIC KEY-----\nMFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEe47/fJsPWDyhij0bGyvwirNM5p0d\n"
       "dOMJPcG88aKezQtrbKBKfHC09zSKaeEStMaDLksWviCkBcHo6TUaPRVnmQ==\n-----END PUBLIC KEY-----\n",
       "a publisher key is not an Ed25519 public key"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_publisher_keys(c.pem).error(), c.error) << c.pem;
  // In turn: empty, padding after a full group, a missing fourth character, a space inside, five
  // characters, a trailing line break, and the URL-safe alphabet.
  for (const std::string bad : {"", "c2ln=", "c2l", "c2 l", "c2lo=", "c2ln\n", "c2-_"}) {
    EXPECT_FALSE(decode_base64(bad)) << bad;
  }
  EXPECT_EQ(decode_base64("c2lnbg==").value(), (std::vector<std::uint8_t>{'s', 'i', 'g', 'n'}));
}

TEST(ReleaseSignature, ExpiryIsAStrictUtcTime) {
  EXPECT_EQ(parse_expiry("2027-01-14T08:09:10Z").value(), sys_days{2027y / January / 14} + 8h + 9min + 10s);
  // A leap day, with 86399 s being 23:59:59, the last second of the day. The same date in 2023 is
  // among the refusals below.
  EXPECT_EQ(parse_expiry("2024-02-29T23:59:59Z").value(), sys_days{2024y / February / 29} + 86399s);
  // "+027-01-14T08:09:10Z" has the right length and separators, so it is refused only if the year
  // must be four digits, with no sign accepted.
  for (const std::string bad :
       {"2023-02-29T00:00:00Z", "2027-01-14T24:00:00Z", "2027-01-14 08:09:10Z", "2027-01-14T08:09:10",
        "2027-01-14T08:09:10+00:00", "2027-1-14T08:09:10Z", "2027-13-01T00:00:00Z", "+027-01-14T08:09:10Z", ""}) {
    EXPECT_FALSE(parse_expiry(bad)) << bad;
  }
  const auto time = sys_days{2031y / December / 31} + 23h + 5min + 7s;
  EXPECT_EQ(parse_expiry(format_expiry(time)).value(), time);
  EXPECT_EQ(format_expiry(time), "2031-12-31T23:05:07Z");
}

// Each field changed after signing, as a server that rewrites the answer
// would change it.
TEST(ReleaseSignature, AChangeToAnySignedFieldIsInvalid) {
  const auto key = testing::test_signing_key();
  const std::vector<PublisherKey> keys{key.public_key};
  const auto now = system_clock::time_point(sys_days{2026y / December / 15});
  const auto signature = sign_release(key, kRelease, "2027-01-14T00:00:00Z");
  EXPECT_EQ(verify_release(kRelease, std::vector{signature}, keys, now, Expiry::Required).value(), key.public_key.id);

  // In the order of the statement's lines, so the index in a failure message names the field: 0 is
  // the product id, 6 the sha256. Each change is small, such as the hash's last digit going from 8
  // to 9.
  const std::vector<void (*)(SignedRelease&)> changes = {
      [](SignedRelease& r) { r.product_id = "velmor-clienT"; },
      [](SignedRelease& r) { r.environment = "test"; },
      [](SignedRelease& r) { r.platform = "win33"; },
      [](SignedRelease& r) { r.arch = "x86"; },
      [](SignedRelease& r) { r.version = "6.1.1"; },
      [](SignedRelease& r) { r.size += 1; },
      [](SignedRelease& r) { r.sha256[63] = '9'; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto changed = kRelease;
    changes[i](changed);
    EXPECT_EQ(verify_release(changed, std::vector{signature}, keys, now, Expiry::Required).error(),
              "update policy signature is invalid")
        << "field " << i;
  }
  auto flipped = signature;
  // Picks whichever letter is not there already, so the text really changes while staying valid
  // base64 of the same length.
  flipped.signature[10] = flipped.signature[10] == 'A' ? 'B' : 'A';
  auto short_signature = signature;
  // 84 characters are 21 full groups and decode to 63 bytes, one short of an Ed25519 signature.
  short_signature.signature = signature.signature.substr(0, 84);
  auto other_key = signature;
  // The signature bytes are still good, but the id now names a key that is not in the list.
  other_key.key_id = testing::test_signing_key(2).public_key.id;
  for (const auto& bad : {flipped, short_signature, other_key}) {
    EXPECT_EQ(verify_release(kRelease, std::vector{bad}, keys, now, Expiry::Required).error(),
              "update policy signature is invalid");
  }
  // An empty list has an error of its own, apart from signatures that are present but do not
  // verify.
  EXPECT_EQ(verify_release(kRelease, {}, keys, now, Expiry::Required).error(), "update policy signature is missing");
}

// A policy's signature counts only with an expiry and only before it: one
// that never expires would let a policy replayed years later install.
TEST(ReleaseSignature, AnyBuiltInKeyMaySignUntilTheStatementExpires) {
  const auto old_key = testing::test_signing_key(1), new_key = testing::test_signing_key(40);
  const auto stranger = testing::test_signing_key(80);
  const std::vector<PublisherKey> keys{old_key.public_key, new_key.public_key};
  const auto expiry = sys_days{2027y / January / 14};
  // The expiry itself is already too late: one second before it the signature counts, at that
  // instant it does not.
  const auto before = system_clock::time_point(expiry) - 1s, at = system_clock::time_point(expiry);
  const auto dated = sign_release(new_key, kRelease, "2027-01-14T00:00:00Z");
  const auto later = sign_release(old_key, kRelease, "2027-02-01T00:00:00Z");
  const auto undated = sign_release(old_key, kRelease);
  auto tampered_expiry = dated;
  tampered_expiry.expires = "2037-01-14T00:00:00Z";
  auto unreadable_expiry = dated;
  unreadable_expiry.expires = "soon";
  auto expiry_dropped = dated;
  expiry_dropped.expires.reset();
  // One good signature is enough, wherever it stands in the list. When none is good, an expired
  // signature from a listed key decides the error, even after a stranger's invalid one.
  const struct {
    std::string what;
    std::vector<PolicySignature> signatures;
    system_clock::time_point now;
    std::string result;  // the key id, or the error
  } cases[] = {
      {"the old key", {later}, at, old_key.public_key.id},
      {"the new key before the expiry", {dated}, before, new_key.public_key.id},
      {"the new key at the expiry", {dated}, at, "update policy signature has expired"},
      {"an expired one beside a valid one", {dated, later}, at, old_key.public_key.id},
      {"a stranger's beside an expired one",
       {sign_release(stranger, kRelease, "2027-02-01T00:00:00Z"), dated},
       at,
       "update policy signature has expired"},
      {"a stranger's only",
       {sign_release(stranger, kRelease, "2027-02-01T00:00:00Z")},
       before,
       "update policy signature is invalid"},
      {"an expiry moved later", {tampered_expiry}, before, "update policy signature is invalid"},
      {"an expiry that does not read", {unreadable_expiry}, before, "update policy signature is invalid"},
      {"one without an expiry", {undated}, before, "update policy signature has no expiry"},
      {"one without an expiry beside a dated one", {undated, dated}, before, new_key.public_key.id},
      {"a stranger's without an expiry",
       {sign_release(stranger, kRelease)},
       before,
       "update policy signature is invalid"},
      // Its statement had the expiry line, so without it nothing verifies.
      {"a dated one with its expiry taken away", {expiry_dropped}, before, "update policy signature is invalid"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_release(kRelease, c.signatures, keys, c.now, Expiry::Required);
    EXPECT_EQ(verified ? *verified : verified.error(), c.result) << c.what;
  }
  // Where an expiry is not asked for, an undated signature stands for good.
  EXPECT_EQ(verify_release(kRelease, std::vector{undated}, keys, at + days(3650), Expiry::Optional).value(),
            old_key.public_key.id);
}

TEST(VersionOrder, PartsCompareAsNumbers) {
  const struct {
    std::string_view a, b;
    int order;
  } cases[] = {
      {"6.1.0", "6.1.0", 0},  {"6.1", "6.1.0.0", 0},  {"6.10.0", "6.9.9", 1},
      {"1.0", "1.0.0.1", -1}, {"999999.0", "1.0", 1}, {"0.0.0", "0.0", 0},
  };
  for (const auto& c : cases) {
    const auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    // Reduced to its sign, as only the direction of the order matters here.
    EXPECT_EQ(*order < 0 ? -1 : *order > 0 ? 1 : 0, c.order) << c.a << " " << c.b;
  }
  EXPECT_FALSE(compare_versions("abc", "1.0"));
  // Four parts are the most a version may have; a fifth is refused rather than ignored.
  EXPECT_FALSE(compare_versions("1.0", "1.2.3.4.5"));
}

}  // namespace
}  // namespace velmor::download
