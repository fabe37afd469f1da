/*
 * Checks how the update policy is requested, limited, parsed and refused, against the test API
 * server. Each test writes the server's next answer to policy.json, calls the fixture's fetch, and
 * compares the release or the exact error text. The transfer loop, observer and timings live in
 * the fixture and carry over between calls, so a test that changes one affects its later fetches.
 */
#include <gtest/gtest.h>

#include <string>

#include "../signed_policy.hpp"
#include "installer-download/policy_client.hpp"
#include "test_network.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using testing::RecordingObserver;
using testing::TestNetwork;

// Only quoted in the policy; no test here downloads the file it would belong to.
constexpr std::string_view kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The path is there to be dropped: the request is expected at /v1/velmor/downloader/policy
// directly under the host, without /some/base.
constexpr std::string_view kApi = "https://api.velmor.test/some/base";
constexpr std::string_view kAgent = "VelmorInstaller/6.0.2 (Windows NT 10.0.19045; Win64; x64; env=pro; mode=install)";

std::string policy_json() {
  return testing::signed_policy("6.1.0", "https://cdn.velmor.test/Setup.exe", 1234, std::string(kDigest));
}

// The API's next answer, as policy.json of the test servers.
std::string answer(int status, const std::string& body, int delay_ms = 0) {
  // Quotes and backslashes are escaped and newlines become the two characters \n, so the server's
  // JSON parser gives back the body exactly, length included, which the size limit test needs.
  std::string escaped;
  for (const char c : body) {
    if (c == '"' || c == '\\') escaped += '\\';
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped += c;
  }
  return R"({"status": )" + std::to_string(status) + R"(, "delay_ms": )" + std::to_string(delay_ms) + R"(, "body": ")" +
         escaped + "\"}";
}

class PolicyClientTest : public ::testing::Test {
 protected:
  base::Result<ResolvedRelease> fetch(const PolicyRequestContext& context = {"0.0.0", false, std::string(kAgent)},
                                      std::string_view base = kApi) {
    // A new Network is built for each call, so changed anchors, timings or user agent take effect
    // at once. No DoH lookup is passed. The fixed time makes the _t parameter predictable:
    // 1700000000123.
    Network network{loop_, observer_, context.user_agent, anchors_, nullptr, timings_};
    return fetch_policy(network, context, base, "pro", testing::test_publisher_keys(),
                        std::chrono::system_clock::time_point(1700000000123ms));
  }

  TestNetwork net_;
  // Read from net_, which must therefore stay declared before it.
  std::string anchors_ = net_.root_pem();
  TransferLoop loop_;
  RecordingObserver observer_;
  Timings timings_;
};

TEST_F(PolicyClientTest, ResolvesThePublishedRelease) {
  net_.write("policy.json", answer(200, policy_json()));
  net_.take_requests();
  const auto release = fetch().value();
  EXPECT_EQ(release.version, "6.1.0");
  EXPECT_EQ(release.url.url, "https://cdn.velmor.test/Setup.exe");
  EXPECT_EQ(release.size, 1234u);
  const auto requests = net_.take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(R"("path": "/v1/velmor/downloader/policy?platform=windows&arch=x64&version=0.0.0)"
                             R"(&mode=install&_t=1700000000123")"),
            std::string::npos)
      << requests[0];
  EXPECT_NE(requests[0].find(R"("user-agent": ")" + std::string(kAgent) + "\""), std::string::npos) << requests[0];
  EXPECT_NE(requests[0].find(R"("cache-control": "no-cache")"), std::string::npos) << requests[0];
  ASSERT_FALSE(observer_.lines.empty());
  EXPECT_EQ(observer_.lines[0],
            "requesting update policy https://api.velmor.test/v1/velmor/downloader/policy?"
            "platform=windows&arch=x64&version=0.0.0&mode=install&_t=1700000000123 as " +
                std::string(kAgent));
}

TEST_F(PolicyClientTest, TheBodyLimitIsExactly64KiB) {
  auto body = policy_json();
  // Trailing spaces are valid after a JSON document, so the padded policy still parses and only
  // its length is tested: exactly kMaxPolicyBody passes, one byte more fails.
  body.append(kMaxPolicyBody - body.size(), ' ');
  net_.write("policy.json", answer(200, body));
  EXPECT_TRUE(fetch()) << fetch().error();
  net_.write("policy.json", answer(200, body + " "));
  EXPECT_EQ(fetch().error(), "update policy response is too large");
}

TEST_F(PolicyClientTest, StatusesOtherThan200AreRefused) {
  // The body is a valid policy except for 204, which cannot carry one, so the status alone causes
  // the refusal. 301 and 302 are reported like the others, not followed.
  for (const int status : {204, 301, 302, 404, 500}) {
    net_.write("policy.json", answer(status, status == 204 ? "" : policy_json()));
    EXPECT_EQ(fetch().error(), "update policy request returned HTTP " + std::to_string(status));
  }
}

TEST_F(PolicyClientTest, FailuresOfTheRequest) {
  // The answer is held back for 1500 ms while the deadline is 300 ms, so the deadline passes
  // first.
  net_.write("policy.json", answer(200, policy_json(), 1500));
  timings_.policy_deadline = 300ms;
  EXPECT_EQ(fetch().error(), "update policy request timed out");
  // Back to the defaults, or the short deadline would also apply to the fetches below.
  timings_ = {};

  // A server whose certificate does not chain to the built-in anchors.
  const auto untrusted = fetch({"0.0.0", false, std::string(kAgent)}, "https://untrusted.velmor.test");
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("update policy request failed: ")) << untrusted.error();

  // The body is 20 characters long, so column 20 is its closing brace, where the parser knows that
  // the field is missing.
  net_.write("policy.json", answer(200, "{\"schemaVersion\": 1}"));
  EXPECT_EQ(fetch().error(), "invalid update policy: missing field `productId` at line 1 column 20");

  // A user agent that cannot be a header value: the client is never built.
  EXPECT_EQ(fetch({"0.0.0", false, "VelmorInstaller/6.0.2\r\nX: y"}).error(),
            "failed to build the HTTP client: the User-Agent is not a valid header value");

  // Comes last because fetch does not reset the observer: every later call would be cancelled too.
  // The server would still give the incomplete policy, so the different error shows that
  // cancelling wins.
  observer_.cancelled = true;
  EXPECT_EQ(fetch().error(), "installer download cancelled");
}

}  // namespace
}  // namespace velmor::download
