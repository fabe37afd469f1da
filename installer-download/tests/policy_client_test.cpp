/*
 * Runs fetch_policy against a scripted transport and checks when it gives up and which answers it
 * accepts. For each case the test computes the policy address, has the transport serve a timed
 * reply there, and builds a TransferLoop on the transport's own clock. The network settings tie
 * that loop to an observer, which can cancel or collect log lines, and to the time limits. The
 * result is then compared with an expected error, and the transport's trace shows when a request
 * was started and dropped.
 */
#include "installer-download/policy_client.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_http_transport.hpp"
#include "quiet_observer.hpp"
#include "signed_policy.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using std::chrono::milliseconds;

// Apart from the other limits, so that a rule that waits for the wrong one
// shows.
constexpr milliseconds kDeadline = 9000ms;
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const auto kKeys = testing::test_publisher_keys();

using testing::QuietObserver;

// The policy deadline covers the whole answer, head and body, counted from
// the request's start.
TEST(PolicyClient, TheWholeAnswerMustComeBeforeTheDeadline) {
  const std::string policy =
      testing::signed_policy("6.1.0", "https://cdn.velmor.test/Setup.exe", 1234, std::string(kDigest));
  // Cutting the body in two lets a case deliver the first half early and the second half after the
  // deadline.
  const auto half = policy.size() / 2;
  // With the deadline at 9000 ms these are 8999 and 9001 ms, so the cases sit one millisecond to
  // either side of it.
  const auto just_in = kDeadline - 1ms;
  const auto late = kDeadline + 1ms;
  struct Case {
    std::string what;
    Reply reply;
    std::string error;  // empty: resolved
  };
  // Reply times count from the start of the request, not from the step before. The first case
  // depends on that: its four steps all fall at 8999 ms, and added up they would be far past the
  // deadline. An empty Reply never answers.
  const std::vector<Case> cases{
      {"just in time",
       Reply().head(just_in, 200).body(just_in, policy.substr(0, half)).body(just_in, policy.substr(half)).end(just_in),
       ""},
      {"a late head", Reply().head(late, 200).body(late, policy).end(late), "update policy request timed out"},
      {"a body that ends late",
       Reply().head(10ms, 200).body(10ms, policy.substr(0, half)).body(late, policy.substr(half)).end(late),
       "update policy request timed out"},
      {"a head that never comes", Reply(), "update policy request timed out"},
  };
  const PolicyRequestContext context{"0.0.0", false, "ua"};
  const auto now = std::chrono::system_clock::time_point(1700000000123ms);
  // The instant used here is the same one passed to fetch_policy as now, so the address served is
  // the address the client asks for.
  const auto address = policy_address("https://api.velmor.test", context, 1700000000123ms).value().url;
  for (const auto& [what, reply, error] : cases) {
    // A new transport for each case starts its clock at zero and keeps the trace free of earlier
    // requests.
    fake::Transport transport;
    transport.serve(address, reply);
    TransferLoop loop(transport, transport.clock());
    QuietObserver observer;
    Timings timings;
    timings.policy_deadline = kDeadline;
    Network network{loop, observer, "ua", "roots", {}, timings};
    const auto release = fetch_policy(network, context, "https://api.velmor.test", "pro", kKeys, now);
    if (error.empty()) {
      ASSERT_TRUE(release) << what << ": " << release.error();
      EXPECT_EQ(release->size, 1234u) << what;
    } else {
      EXPECT_EQ(release.error(), error) << what;
      // The request must be dropped at 9000 ms exactly, not at 9001 ms when the late data would
      // arrive, and it must not be tried again: the trace holds one GET and one drop.
      EXPECT_EQ(transport.trace(),
                (std::vector<std::string>{"0 GET " + address, std::to_string(kDeadline.count()) + " drop " + address}))
          << what;
    }
  }
}

// A cancel ends the request within a tenth of a second, whether the head
// or the rest of the body is awaited.
TEST(PolicyClient, ACancelIsSeenWhileTheAnswerIsAwaited) {
  // This lies well before the 9000 ms deadline, so a timeout cannot be what ends the request.
  const auto cancel_at = 1234ms;
  const PolicyRequestContext context{"0.0.0", false, "ua"};
  const auto address = policy_address("https://api.velmor.test", context, 1700000000123ms).value().url;
  // The first reply leaves the client waiting for a head. The second gives a head and one byte of
  // body at 10 ms, then neither more data nor an end.
  for (const auto& reply : {Reply(), Reply().head(10ms, 200).body(10ms, "{")}) {
    fake::Transport transport;
    transport.serve(address, reply);
    TransferLoop loop(transport, transport.clock());
    struct Cancelling : QuietObserver {
      std::function<bool()> now_cancelled;
      bool is_cancelled() override { return now_cancelled(); }
    } observer;
    // The answer turns to true by the transport's clock, so the moment of the cancel is the same
    // on every run.
    observer.now_cancelled = [&] { return transport.elapsed() >= cancel_at; };
    Timings timings;
    timings.policy_deadline = kDeadline;
    Network network{loop, observer, "ua", "roots", {}, timings};
    const auto release = fetch_policy(network, context, "https://api.velmor.test", "pro", kKeys,
                                      std::chrono::system_clock::time_point(1700000000123ms));
    EXPECT_EQ(release.error(), "installer download cancelled");
    EXPECT_LE(transport.elapsed(), cancel_at + 100ms);
    // The last trace entry carries the time at which fetch_policy returned, so the request is
    // dropped before control comes back and no time passes after that.
    EXPECT_EQ(transport.trace().back(), std::to_string(transport.elapsed().count()) + " drop " + address);
  }
}

// The answer is judged after it is read: its signature, then that it does
// not go below the registered version, in either mode and whatever version
// the context announces.
TEST(PolicyClient, OnlyASignedReleaseNotOlderThanTheRegisteredOneIsAccepted) {
  const auto signed_by = [](const SigningKey& key, const std::string& version,
                            std::optional<std::string> expires = "2099-01-01T00:00:00Z") {
    return testing::signed_policy(version, "https://cdn.velmor.test/Setup.exe", 1234, std::string(kDigest), key,
                                  std::move(expires));
  };
  const std::string unsigned_policy = R"({"schemaVersion": 1, "productId": "velmor-client", "environment": "prod",
      "platform": "win32", "arch": "x64", "release": {"version": "6.1.0", "artifact": {
      "url": "https://cdn.velmor.test/Setup.exe", "size": 1234, "sha256": ")" +
                                      std::string(kDigest) + "\"}}}";
  const auto key = testing::test_signing_key();
  // This is a lookup that worked and found nothing. A lookup that failed is a different state of
  // RegisteredVersion, which holds an error instead of an optional.
  const RegisteredVersion none = std::optional<std::string>();
  const auto registered = [](std::string v) -> RegisteredVersion { return std::optional<std::string>(std::move(v)); };
  const std::string older = "update policy offers an older release than the installed one";
  // Several rows fix an order or a source. The unsigned older release reports the missing
  // signature, so the signature is judged before the version. A registered 6.1 accepts 6.1.0, so
  // the two count as equal. With nothing registered, 1.0 is accepted although 7.0 was announced,
  // so the announced version sets no lower bound.
  const struct {
    std::string what;
    std::string announced;
    RegisteredVersion registered;
    std::string body;
    std::string error;  // empty: resolved
  } cases[] = {
      {"signed", "0.0.0", none, signed_by(key, "6.1.0"), ""},
      {"unsigned", "0.0.0", none, unsigned_policy, "update policy signature is missing"},
      {"by a key not built in", "0.0.0", none, signed_by(testing::test_signing_key(9), "6.1.0"),
       "update policy signature is invalid"},
      {"signed without an expiry", "0.0.0", none, signed_by(key, "6.1.0", std::nullopt),
       "update policy signature has no expiry"},
      {"an older release, unsigned", "0.0.0", registered("6.1.1"), unsigned_policy,
       "update policy signature is missing"},
      {"a newer release than the registered one", "0.0.0", registered("6.0.9"), signed_by(key, "6.1.0"), ""},
      {"the registered release", "6.1.0", registered("6.1"), signed_by(key, "6.1.0"), ""},
      {"an older release than the registered one", "0.0.0", registered("6.1.1"), signed_by(key, "6.1.0"), older},
      // The announced version is the receipt's, a file in the installation.
      {"an older release announced as newer", "6.0.0", registered("6.1.1"), signed_by(key, "6.1.0"), older},
      {"nothing registered, a newer version announced", "7.0", none, signed_by(key, "1.0"), ""},
      {"a registered version that is not one", "0.0.0", registered("abc"), signed_by(key, "6.1.0"),
       "registered client version is not a version number: abc"},
  };
  for (const bool update_mode : {false, true}) {
    for (const auto& c : cases) {
      const PolicyRequestContext context{c.announced, update_mode, "ua", c.registered};
      // The address is worked out again for each case because the announced version and the update
      // mode are part of the context it is built from.
      const auto address = policy_address("https://api.velmor.test", context, 1700000000123ms).value().url;
      fake::Transport transport;
      transport.serve(address, Reply().head(10ms, 200).body(10ms, c.body).end(10ms));
      TransferLoop loop(transport, transport.clock());
      struct Logging : QuietObserver {
        std::vector<std::string> lines;
        void log(std::string_view line) override { lines.emplace_back(line); }
      } observer;
      Network network{loop, observer, "ua", "roots", {}, Timings{}};
      const auto release = fetch_policy(network, context, "https://api.velmor.test", "pro", kKeys,
                                        std::chrono::system_clock::time_point(1700000000123ms));
      // For an accepted policy this must be the last line logged, and it names the key that
      // verified it.
      const auto verified = "update policy signature verified: key " + key.public_key.id;
      if (c.error.empty()) {
        ASSERT_TRUE(release) << c.what << ", update " << update_mode << ": " << release.error();
        EXPECT_EQ(observer.lines.back(), verified) << c.what;
      } else {
        EXPECT_EQ(release.error(), c.error) << c.what << ", update " << update_mode;
      }
    }
  }
}

}  // namespace
}  // namespace velmor::download
