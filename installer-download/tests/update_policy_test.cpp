/*
 * Checks, on strings alone, what goes into the policy request and what is read from its answer:
 * the API base chosen from the environment table, the address and the user agent, then
 * read_policy, which turns the document into a release, the fields a signature covers and the
 * signatures. A document that cannot be read fails with a common prefix and a position; one that
 * reads but breaks a rule fails with that rule's fixed text. The helpers policy and release build
 * a valid document by default, so a case replaces only the part it is about. No signature is
 * verified here.
 */
#include "installer-download/update_policy.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::download {
namespace {

// Passes the integrity rule, which wants 64 hex digits in lower case; the cases below break its
// length and its case.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(UserAgent, NamesInstallerSystemEnvironmentAndMode) {
  // In install mode the version argument leaves no trace; only an update appends the installed
  // version. The system version goes in as given, "unknown" included.
  EXPECT_EQ(user_agent("6.0.2", "10.0.19045", "pro", false, "0.0.0"),
            "VelmorInstaller/6.0.2 (Windows NT 10.0.19045; Win64; x64; env=pro; mode=install)");
  EXPECT_EQ(user_agent("6.0.2", "unknown", "pro", true, "5.1.0"),
            "VelmorInstaller/6.0.2 (Windows NT unknown; Win64; x64; env=pro; mode=update) Velmor/5.1.0");
  // An installed version that does not read goes out as 0.0.0, so arbitrary text cannot get into
  // the user agent this way.
  EXPECT_EQ(user_agent("6.0.2", "10.0.19045", "pro", true, "abc"),
            "VelmorInstaller/6.0.2 (Windows NT 10.0.19045; Win64; x64; env=pro; mode=update) Velmor/0.0.0");
}

TEST(PolicyAddress, PathAndQueryFromTheModeAndVersion) {
  using std::chrono::milliseconds;
  // The mode decides the path as well as the query: downloader/policy for an install,
  // update/policy for an update.
  const PolicyRequestContext install{"0.0.0", false, "ua"};
  EXPECT_EQ(policy_address("https://api.example.com", install, milliseconds(1700000000123))->url,
            "https://api.example.com/v1/velmor/downloader/policy?platform=windows&arch=x64&version=0.0.0&mode=install"
            "&_t=1700000000123");
  const PolicyRequestContext update{"5.1.0", true, "ua"};
  // Only scheme, host and port are kept from the base; its path, query and fragment are replaced,
  // not extended.
  EXPECT_EQ(policy_address("https://api.example.com:8443/base/path?x=1#f", update, milliseconds(5))->url,
            "https://api.example.com:8443/v1/velmor/update/policy?platform=windows&arch=x64&version=5.1.0&mode=update"
            "&_t=5");
  // Same fallback as in the user agent: the version becomes 0.0.0, but the mode stays update.
  const PolicyRequestContext odd{"abc", true, "ua"};
  EXPECT_NE(policy_address("https://api.example.com", odd, milliseconds(5))->url.find("version=0.0.0&mode=update"),
            std::string::npos);

  EXPECT_EQ(policy_address("http://api.example.com", install, milliseconds(5)).error(),
            "update API address must use HTTPS");
  // Only the prefix is checked, so the detail that follows it may be worded differently.
  const auto bad = policy_address("not a url", install, milliseconds(5));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid update API address: ")) << bad.error();
}

TEST(ApiBase, TheBuildsEnvironmentFromTheTable) {
  const std::string_view table = R"({"dev": "https://dev.example.com", "pro": "https://api.example.com"})";
  // The name must be in the table: "pre" is not and gets an error, with no other environment used
  // in its place. A value that is not a string is refused as well.
  EXPECT_EQ(api_base(table, "pro").value(), "https://api.example.com");
  EXPECT_EQ(api_base(table, "pre").error(), "missing installer environment apiUrl");
  EXPECT_FALSE(api_base("{\"pro\": 1}", "pro"));
  // Policies name environments differently from builds: dev is test and pro is prod, while pre
  // stays. This is why read_policy is given "prod" below and not "pro".
  EXPECT_EQ(expected_policy_environment("dev"), "test");
  EXPECT_EQ(expected_policy_environment("pro"), "prod");
  EXPECT_EQ(expected_policy_environment("pre"), "pre");
}

// An empty `release` leaves the member out, whereas "null" writes it with a null value, so both
// forms of a missing release can be built. `head` replaces all the other members at once: a caller
// that changes one has to repeat the rest.
std::string policy(std::string_view release, std::string_view head = R"("schemaVersion": 1, "productId":
    "velmor-client", "environment": "prod", "platform": "win32", "arch": "x64")") {
  return "{" + std::string(head) + (release.empty() ? "" : ", \"release\": " + std::string(release)) + "}";
}

// The size is text and goes in without quotes, so a case can write numbers that no 64-bit integer
// holds, such as 1.5 or 18446744073709551616. Nothing is escaped; arguments must be fit to stand
// inside a JSON string.
std::string release(std::string_view version = "6.1.0", std::string_view url = "https://cdn.example.com/Setup.exe",
                    std::string_view size = "1048576", std::string_view digest = kDigest) {
  return R"({"version": ")" + std::string(version) + R"(", "artifact": {"url": ")" + std::string(url) +
         R"(", "size": )" + std::string(size) + R"(, "sha256": ")" + std::string(digest) + R"("}})";
}

TEST(PolicyDocument, AValidPolicyResolvesTheRelease) {
  const auto resolved = read_policy(policy(release()), "prod").value().release;
  EXPECT_EQ(resolved.version, "6.1.0");
  EXPECT_EQ(resolved.url.url, "https://cdn.example.com/Setup.exe");
  EXPECT_EQ(resolved.size, 1048576u);
  EXPECT_EQ(resolved.sha256, kDigest);
  // Unknown keys are ignored; every object may also be an array in table order.
  EXPECT_EQ(read_policy(policy(release(), R"("schemaVersion": 1, "productId": "velmor-client", "environment": "prod",
      "platform": "win32", "arch": "x64", "channel": {"any": [1]})"),
                        "prod")
                .value()
                .release,
            resolved);
  // Position takes the place of the name: schema version, product, environment, platform, arch,
  // then the release as version and artifact, and the artifact as URL, size and digest. The array
  // ends without signatures and still reads.
  const std::string as_arrays = R"([1, "velmor-client", "prod", "win32", "x64",
      ["6.1.0", ["https://cdn.example.com/Setup.exe", 1048576, ")" +
                                std::string(kDigest) + R"("]]])";
  EXPECT_EQ(read_policy(as_arrays, "prod").value().release, resolved);
  // 2^64 - 1 has to arrive exactly; read through a double it would round up to 2^64. The URL also
  // shows that a query is allowed, where a fragment is refused below.
  EXPECT_EQ(read_policy(policy(release("1.0", "https://cdn.example.com/a?x=1", "18446744073709551615")), "prod")
                ->release.size,
            18446744073709551615u);
}

TEST(PolicyDocument, EachRuleFailsWithItsText) {
  constexpr std::string_view kMismatch = "update policy does not match this installer";
  constexpr std::string_view kNone = "no client release is published for this environment";
  constexpr std::string_view kVersion = "update policy release version is invalid";
  constexpr std::string_view kIntegrity = "update policy artifact integrity fields are invalid";
  // The right length and all hex digits, so that only the case is wrong.
  const std::string upper(kDigest.size(), 'A');
  // Each body is readable JSON that breaks one rule. Names match exactly: "Prod" is not "prod",
  // and the platform must be win32 here although the request's query says windows. A release that
  // is absent and one that is null give the same error. The last digest is the valid one without
  // its first digit, 63 in all.
  const struct {
    std::string body;
    std::string_view error;
  } cases[] = {
      {policy(release(), R"("schemaVersion": 1, "productId": "velmor-client", "environment": "Prod",
          "platform": "win32", "arch": "x64")"),
       kMismatch},
      {policy(release(), R"("schemaVersion": 2, "productId": "velmor-client", "environment": "prod",
          "platform": "win32", "arch": "x64")"),
       kMismatch},
      {policy(release(), R"("schemaVersion": 1, "productId": "velmor-client", "environment": "prod",
          "platform": "windows", "arch": "x64")"),
       kMismatch},
      {policy(""), kNone},
      {policy("null"), kNone},
      {policy(release("1.2.3.4.5")), kVersion},
      {policy(release("v1.2")), kVersion},
      {policy(release("6.1", "http://cdn.example.com/Setup.exe")),
       "download address must be HTTPS without credentials or fragment"},
      {policy(release("6.1", "https://u:p@cdn.example.com/Setup.exe")),
       "download address must be HTTPS without credentials or fragment"},
      {policy(release("6.1", "https://cdn.example.com/Setup.exe#x")),
       "download address must be HTTPS without credentials or fragment"},
      {policy(release("6.1", "https://cdn.example.com/Setup.exe", "0")), kIntegrity},
      {policy(release("6.1", "https://cdn.example.com/Setup.exe", "1", upper)), kIntegrity},
      {policy(release("6.1", "https://cdn.example.com/Setup.exe", "1", kDigest.substr(1))), kIntegrity},
  };
  for (const auto& c : cases) EXPECT_EQ(read_policy(c.body, "prod").error(), c.error) << c.body;
}

TEST(PolicyDocument, ReadingErrorsNameTheProblem) {
  // The size must be written as a plain unsigned integer: 1e3 is refused although it equals 1000,
  // and 18446744073709551616 is one above the largest 64-bit value. The other bodies repeat a key,
  // lack a field, have text after the document, or are empty.
  for (std::string body : {policy(release("6.1", "https://cdn.example.com/Setup.exe", "-1")),
                           policy(release("6.1", "https://cdn.example.com/Setup.exe", "1.5")),
                           policy(release("6.1", "https://cdn.example.com/Setup.exe", "1e3")),
                           policy(release("6.1", "https://cdn.example.com/Setup.exe", "18446744073709551616")),
                           std::string(R"({"schemaVersion": 1, "schemaVersion": 1})"),
                           std::string(R"({"schemaVersion": 1})"), policy(release()) + " x", std::string("")}) {
    const auto read = read_policy(body, "prod");
    ASSERT_FALSE(read) << body;
    EXPECT_TRUE(read.error().starts_with("invalid update policy: ")) << read.error();
    EXPECT_NE(read.error().find(" at line "), std::string::npos) << read.error();
  }
  // Column 20 is the closing brace, the place where it is certain that the field is missing. Of
  // the absent fields, the first in table order is named.
  EXPECT_EQ(read_policy(R"({"schemaVersion": 1})", "prod").error(),
            "invalid update policy: missing field `productId` at line 1 column 20");
}

// The signatures are read beside the release, and what they cover is what
// was validated; whether they verify is the policy client's to judge.
TEST(PolicyDocument, ReadsTheSignaturesAndWhatTheyCover) {
  // The first signature is an object with an unknown member, which is ignored; the second is in
  // array form, and its null expiry reads as no expiry.
  const std::string head = R"("schemaVersion": 1, "productId": "velmor-client", "environment": "prod",
      "platform": "win32", "arch": "x64", "signatures": [{"keyId": "0011223344556677", "signature": "c2ln",
      "expires": "2030-01-01T00:00:00Z", "comment": "rotated"}, ["8899aabbccddeeff", "dHdv", null]])";
  const auto read = read_policy(policy(release(), head), "prod").value();
  // The signature stays base64 text. "c2ln" decodes to 3 bytes, far too few for Ed25519, and is
  // still accepted at this stage.
  EXPECT_EQ(read.signatures, (std::vector<PolicySignature>{{"0011223344556677", "c2ln", "2030-01-01T00:00:00Z"},
                                                           {"8899aabbccddeeff", "dHdv", std::nullopt}}));
  EXPECT_EQ(read.signed_release.product_id, "velmor-client");
  EXPECT_EQ(read.signed_release.environment, "prod");
  EXPECT_EQ(read.signed_release.platform, "win32");
  EXPECT_EQ(read.signed_release.arch, "x64");
  EXPECT_EQ(read.signed_release.version, "6.1.0");
  EXPECT_EQ(read.signed_release.size, 1048576u);
  EXPECT_EQ(read.signed_release.sha256, kDigest);
  // Without a signatures member the list is empty and the document still reads, so a caller has to
  // treat an empty list as unsigned.
  EXPECT_TRUE(read_policy(policy(release()), "prod")->signatures.empty());

  // A list of the wrong shape is the document's error, not a missing signature.
  for (std::string bad : {R"("signatures": {})", R"("signatures": [{"keyId": "a"}])",
                          R"("signatures": [{"keyId": 1, "signature": "c2ln"}])"}) {
    // The shapes tried are an object in place of the list, an entry without its signature, and a
    // key id that is a number.
    const auto body = policy(release(), std::string(R"("schemaVersion": 1, "productId": "velmor-client",
        "environment": "prod", "platform": "win32", "arch": "x64", )") +
                                            bad);
    const auto error = read_policy(body, "prod");
    ASSERT_FALSE(error) << bad;
    EXPECT_TRUE(error.error().starts_with("invalid update policy: ")) << error.error();
  }
}

}  // namespace
}  // namespace velmor::download
