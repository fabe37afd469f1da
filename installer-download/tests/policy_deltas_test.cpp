/*
 * Follows the delta offers of an update policy from the JSON text to the choice of one download.
 * read_policy sorts the entries into offered and ignored ones by their form, verify_delta checks
 * the signatures of an offer against the release it leads to, and fetch_policy does both and hands
 * on what passed. delta_for_installation then picks the offer that matches the registered version
 * or gives the reason for taking the full package. Throughout, a bad delta costs only the delta:
 * the release itself must still read and verify.
 */
#include "installer-download/policy_deltas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_http_transport.hpp"
#include "installer-download/delta_choice.hpp"
#include "installer-download/policy_client.hpp"
#include "installer-download/update_policy.hpp"
#include "quiet_observer.hpp"
#include "signed_policy.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;

// Two different digests keep the package and its deltas apart, so a check that took one for the
// other would show.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
constexpr std::string_view kOtherDigest = "2c26b46b68ffc68ff99b453c1d30413413422d706483bfa0f98a5e886266e7ae";
// The policies built below describe this release. Its size of 100000 is the bound that a delta
// must stay under.
const SignedRelease kRelease{"velmor-client", "prod", "win32", "x64", "6.1.0", 100000, std::string(kDigest)};
const auto kNow = std::chrono::system_clock::time_point(1700000000123ms);

// The member text is passed on to the policy builder as it stands, so it brings its own leading
// comma; an empty text gives a policy without a delta list.
std::string policy_with(const std::string& deltas_member) {
  return testing::signed_policy(kRelease.version, "https://cdn.velmor.test/Setup.tar.zst", kRelease.size,
                                kRelease.sha256, testing::test_signing_key(), "2099-01-01T00:00:00Z", deltas_member);
}

// The size is text rather than a number so that a case can write 0, -1 or 1.5 into the JSON. The
// entry carries no signatures, and reading still offers it: signatures are not judged until
// verify_delta.
std::string entry(std::string_view base, std::string_view url = "https://cdn.velmor.test/from-6.0.0.delta",
                  std::string_view size = "4000", std::string_view digest = kOtherDigest) {
  return R"({"baseVersion": ")" + std::string(base) + R"(", "url": ")" + std::string(url) + R"(", "size": )" +
         std::string(size) + R"(, "sha256": ")" + std::string(digest) + "\"}";
}

// For two entries a and b this gives the member "deltas" with [a, b], led by the comma that joins
// it to the members before it.
std::string list(const std::vector<std::string>& entries) {
  std::string out = R"(, "deltas": [)";
  for (std::size_t i = 0; i < entries.size(); ++i) out += (i ? ", " : "") + entries[i];
  return out + "]";
}

// Each bad entry is dropped with its reason and the others kept; a list
// that does not read is dropped whole. Either way the policy itself reads
// and its release signature verifies, as it does for an installer that
// knows nothing of deltas.
TEST(PolicyDeltas, BadEntriesAreIgnoredWithTheirReasonAndTheReleaseStands) {
  // One entry more than the 16 allowed. The loop replaces the equal entries with bases 5.0 to
  // 5.16, so the refusal is for their number and not for a repeated base.
  std::vector<std::string> seventeen(17, entry("6.0.0"));
  for (std::size_t i = 0; i < seventeen.size(); ++i) seventeen[i] = entry("5." + std::to_string(i));
  // The messages count entries from 1 in the order of the list. When a base comes twice, both
  // entries go, not just the later one: of 6.0.0, 5.9 and 6.0.0, entries 1 and 3 are ignored and
  // 5.9 stays. A delta of exactly 100000 bytes is already too large.
  const struct {
    std::string what;
    std::string member;
    std::vector<std::string> offered;  // base versions
    std::vector<std::string> ignored;
  } cases[] = {
      {"no list", "", {}, {}},
      {"two good ones", list({entry("6.0.0"), entry("5.9")}), {"6.0.0", "5.9"}, {}},
      {"a base that is no version",
       list({entry("6.0.x"), entry("5.9")}),
       {"5.9"},
       {"update policy delta 1 ignored: base version is invalid"}},
      {"the release as its own base",
       list({entry("6.1.0")}),
       {},
       {"update policy delta 1 ignored: its base is the release itself"}},
      {"plain http",
       list({entry("6.0.0", "http://cdn.velmor.test/d")}),
       {},
       {"update policy delta 1 ignored: download address must be HTTPS without credentials or fragment"}},
      {"size 0",
       list({entry("6.0.0", "https://cdn.velmor.test/d", "0")}),
       {},
       {"update policy delta 1 ignored: integrity fields are invalid"}},
      {"an upper-case digest",
       list({entry("6.0.0", "https://cdn.velmor.test/d", "4000",
                   "2C26B46B68FFC68FF99B453C1D30413413422D706483BFA0F98A5E886266E7AE")}),
       {},
       {"update policy delta 1 ignored: integrity fields are invalid"}},
      {"as large as the full package",
       list({entry("6.0.0", "https://cdn.velmor.test/d", "100000")}),
       {},
       {"update policy delta 1 ignored: it is not smaller than the full package"}},
      {"larger than the full package",
       list({entry("6.0.0", "https://cdn.velmor.test/d", "100001")}),
       {},
       {"update policy delta 1 ignored: it is not smaller than the full package"}},
      {"one base twice",
       list({entry("6.0.0"), entry("5.9"), entry("6.0.0")}),
       {"5.9"},
       {"update policy delta 1 ignored: another delta has the base version 6.0.0",
        "update policy delta 3 ignored: another delta has the base version 6.0.0"}},
      {"too many", list(seventeen), {}, {"update policy deltas ignored: more than 16 deltas"}},
  };
  const auto keys = testing::test_publisher_keys();
  for (const auto& c : cases) {
    const auto document = read_policy(policy_with(c.member), "prod");
    ASSERT_TRUE(document) << c.what << ": " << document.error();
    // The release signature is made without regard to the delta list, so it must verify whatever
    // that list holds.
    EXPECT_TRUE(verify_release(document->signed_release, document->signatures, keys, kNow, Expiry::Required)) << c.what;
    std::vector<std::string> offered;
    for (const auto& d : document->deltas.offered) offered.push_back(d.offer.base_version);
    EXPECT_EQ(offered, c.offered) << c.what;
    EXPECT_EQ(document->deltas.ignored, c.ignored) << c.what;
  }
}

// Lists whose shape is wrong are dropped whole, naming the problem; the
// release reads all the same.
TEST(PolicyDeltas, AListThatDoesNotReadIsIgnoredWhole) {
  // In turn: an object where an array belongs, an entry without its other members, a negative size
  // and a fractional one. A size of 0 is different: it reads as a number, so in the test above it
  // costs only its own entry.
  const std::vector<std::string> members{R"(, "deltas": {})", R"(, "deltas": [{"baseVersion": "6.0.0"}])",
                                         list({entry("6.0.0", "https://cdn.velmor.test/d", "-1")}),
                                         list({entry("6.0.0", "https://cdn.velmor.test/d", "1.5")})};
  for (const auto& member : members) {
    const auto document = read_policy(policy_with(member), "prod");
    ASSERT_TRUE(document) << member << ": " << document.error();
    EXPECT_TRUE(document->deltas.offered.empty()) << member;
    ASSERT_EQ(document->deltas.ignored.size(), 1u) << member;
    // Only the start is compared, because the rest of the message depends on what was wrong with
    // the list.
    EXPECT_TRUE(document->deltas.ignored[0].starts_with("update policy deltas ignored: ")) << member;
  }
}

// A delta's signature covers its base, size and digest, and the release it
// leads to; a release signature is not a delta signature.
TEST(PolicyDeltas, TheSignatureCoversTheDeltaAndItsRelease) {
  const auto key = testing::test_signing_key();
  const auto keys = testing::test_publisher_keys();
  const DeltaOffer offer{"6.0.0", download_address("https://cdn.velmor.test/d").value(), 4000,
                         std::string(kOtherDigest)};
  // The one good signature for this offer. The cases below present it with a changed offer or
  // release, so each refusal shows that the changed field is signed.
  const auto signature = sign_delta(key, kRelease, offer, "2099-01-01T00:00:00Z");
  EXPECT_TRUE(verify_delta(kRelease, {offer, {signature}}, keys, kNow, Expiry::Required));

  auto moved = offer;
  // The address is not part of what is signed, so a delta can move to another host without a new
  // signature. Its size and digest still fix which bytes are accepted.
  moved.url = download_address("https://mirror.velmor.test/d").value();
  EXPECT_TRUE(verify_delta(kRelease, {moved, {signature}}, keys, kNow, Expiry::Required)) << "the address is free";

  const auto invalid = "delta for base 6.0.0: update policy signature is invalid";
  auto other_base = offer;
  other_base.base_version = "5.9";
  // The message names the base of the offer presented, 5.9, not the base that was signed, so the
  // shared text does not fit here.
  EXPECT_EQ(verify_delta(kRelease, {other_base, {signature}}, keys, kNow, Expiry::Required).error(),
            "delta for base 5.9: update policy signature is invalid");
  auto other_size = offer;
  other_size.size = 4001;
  EXPECT_EQ(verify_delta(kRelease, {other_size, {signature}}, keys, kNow, Expiry::Required).error(), invalid);
  auto other_digest = offer;
  other_digest.sha256 = kDigest;
  EXPECT_EQ(verify_delta(kRelease, {other_digest, {signature}}, keys, kNow, Expiry::Required).error(), invalid);
  auto other_release = kRelease;
  other_release.version = "6.2.0";
  EXPECT_EQ(verify_delta(other_release, {offer, {signature}}, keys, kNow, Expiry::Required).error(), invalid);
  // Starting again from the signed release undoes the version change, so the digest is the only
  // difference in the next check.
  other_release = kRelease;
  other_release.sha256 = kOtherDigest;
  EXPECT_EQ(verify_delta(other_release, {offer, {signature}}, keys, kNow, Expiry::Required).error(), invalid);

  // Same key, same release and same expiry as the delta signature. The refusal therefore comes
  // from what was signed, not from who signed it.
  const auto release_signature = sign_release(key, kRelease, "2099-01-01T00:00:00Z");
  EXPECT_EQ(verify_delta(kRelease, {offer, {release_signature}}, keys, kNow, Expiry::Required).error(), invalid);
  EXPECT_EQ(verify_delta(kRelease, {offer, {}}, keys, kNow, Expiry::Required).error(),
            "delta for base 6.0.0: update policy signature is missing");
  // This signature matches the offer but was made without an expiry, which Expiry::Required does
  // not accept.
  EXPECT_EQ(verify_delta(kRelease, {offer, {sign_delta(key, kRelease, offer)}}, keys, kNow, Expiry::Required).error(),
            "delta for base 6.0.0: update policy signature has no expiry");
}

// The client hands on only the deltas that verify, and logs the others.
TEST(PolicyDeltas, TheClientKeepsOnlyVerifiedDeltas) {
  const DeltaOffer good{"6.0.0", download_address("https://cdn.velmor.test/a").value(), 4000,
                        std::string(kOtherDigest)};
  // Well formed, and signed over its own true fields, but with a key outside the publisher list.
  // It passes the reading step and must fall at the signature check.
  const DeltaOffer forged{"5.9", download_address("https://cdn.velmor.test/b").value(), 5000,
                          std::string(kOtherDigest)};
  const auto signed_by = [](const SigningKey& key, const DeltaOffer& d) {
    return testing::delta_json(d, {sign_delta(key, kRelease, d, "2099-01-01T00:00:00Z")});
  };
  const auto member =
      list({signed_by(testing::test_signing_key(), good), signed_by(testing::test_signing_key(9), forged)});
  // An update from a registered 6.0.0. The policy offers 6.1.0, so the rule against older releases
  // does not stop the fetch before the deltas are looked at.
  const PolicyRequestContext context{"6.0.0", true, "ua", std::optional<std::string>("6.0.0")};
  const auto address = policy_address("https://api.velmor.test", context, 1700000000123ms).value().url;
  fake::Transport transport;
  transport.serve(address, fake::Reply().head(10ms, 200).body(10ms, policy_with(member)).end(10ms));
  TransferLoop loop(transport, transport.clock());
  struct Logging : testing::QuietObserver {
    std::vector<std::string> lines;
    void log(std::string_view line) override { lines.emplace_back(line); }
  } observer;
  Network network{loop, observer, "ua", "roots", {}, Timings{}};
  const auto release =
      fetch_policy(network, context, "https://api.velmor.test", "pro", testing::test_publisher_keys(), kNow);
  ASSERT_TRUE(release) << release.error();
  // The fetch succeeds although one delta was refused, and the result holds plain offers without
  // their signatures.
  EXPECT_EQ(release->deltas, std::vector<DeltaOffer>{good});
  // The ignored delta is logged last, with the same reason that verify_delta gives.
  EXPECT_EQ(observer.lines.back(),
            "update policy delta ignored: delta for base 5.9: update policy signature is invalid");
}

// The first half of the decision: a delta is downloaded only in an update,
// and only the one made from the registered version.
TEST(DeltaChoice, TheOfferForTheRegisteredVersionOrTheReasonForTheFullPackage) {
  const auto offer = [](std::string base) {
    return DeltaOffer{std::move(base), download_address("https://cdn.velmor.test/" + base).value(), 4000,
                      std::string(kOtherDigest)};
  };
  ResolvedRelease with_deltas{"6.1.0",
                              download_address("https://cdn.velmor.test/full").value(),
                              100000,
                              std::string(kDigest),
                              {offer("6.0.0"), offer("5.9")}};
  // The same release with its list emptied, so the two differ in nothing but the offers.
  ResolvedRelease without = with_deltas;
  without.deltas.clear();
  const auto registered = [](std::string v) -> RegisteredVersion { return std::optional<std::string>(std::move(v)); };
  // The release is held by reference, so both releases above must outlive the table. An online
  // install is refused even though 5.9 is both registered and offered, so a matching base alone is
  // not enough. A registration that cannot be read gives its own reason, apart from one that is
  // absent.
  const struct {
    const char* what;
    bool update_mode;
    RegisteredVersion registered;
    const ResolvedRelease& release;
    std::string taken;  // base version, or the reason for the full package
  } cases[] = {
      {"the registered base", true, registered("5.9"), with_deltas, "5.9"},
      {"an online install", false, registered("5.9"), with_deltas, "this is not an update of an installation"},
      {"nothing offered", true, registered("5.9"), without, "the policy offers no delta"},
      {"nothing registered", true, std::optional<std::string>(), with_deltas, "no installed version is registered"},
      {"an unreadable registration", true, base::fail("access denied"), with_deltas,
       "the registered version cannot be read: access denied"},
      {"another base", true, registered("6.0.1"), with_deltas, "no delta is offered from the installed version 6.0.1"},
      // Version texts are compared as published: 6.0 is not 6.0.0.
      {"the same version spelt otherwise", true, registered("6.0"), with_deltas,
       "no delta is offered from the installed version 6.0"},
  };
  for (const auto& c : cases) {
    // The announced version is 5.9 in every case, and a delta from 5.9 is on offer. The case with
    // nothing registered must still find none, which shows that the choice goes by the registered
    // version.
    PolicyRequestContext context{"5.9", c.update_mode, "ua", c.registered};
    const auto chosen = delta_for_installation(c.release, context);
    // One text column serves both outcomes: the base version when a delta is chosen, otherwise the
    // reason.
    EXPECT_EQ(chosen ? chosen->base_version : chosen.error(), c.taken) << c.what;
  }
  // The reason is appended unchanged to a fixed opening, so the reasons above must read well as
  // the end of a log line.
  EXPECT_EQ(full_package_line("the policy offers no delta"),
            "delta update not used, taking the full package: the policy offers no delta");
}

}  // namespace
}  // namespace velmor::download
