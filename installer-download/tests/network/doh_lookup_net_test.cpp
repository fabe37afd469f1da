#include "installer-download/doh_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "installer-download/policy_client.hpp"
#include "test_network.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using testing::RecordingObserver;
using testing::TestNetwork;

class DohLookupTest : public ::testing::Test {
 protected:
  std::vector<doh::DohServer> servers() const {
    return {{"self", "https://192.0.0.53/dns-query", pinned_, true},
            {"alidns", "https://192.0.0.54/dns-query", roots_},
            {"dnspod", "https://192.0.0.55/dns-query", roots_}};
  }

  // A server's behaviour for the next queries (see test_servers.py).
  void behave(const std::string& label, const std::string& json) { net_.write("doh-" + label + ".json", json); }

  static std::string answering(const std::string& address, int delay_ms = 0) {
    return R"({"mode": "answer", "delay_ms": )" + std::to_string(delay_ms) + R"(, "records": {"api.velmor.test":
        [["", "A", ")" +
           address + R"(", 60, 1]], "doh-only.velmor.test": [["", "A", ")" + address + R"(", 60, 1]]}})";
  }

  std::optional<doh::DohAnswer> lookup(std::string_view host, std::chrono::milliseconds within = 5000ms) {
    net_.take_requests();
    return doh_lookup(servers(), 300ms)(loop_, host, loop_.now() + within);
  }

  // Which servers the last lookup asked, in order of arrival.
  std::vector<std::string> asked() {
    std::vector<std::string> labels;
    for (const auto& line : net_.take_requests()) {
      for (const char* label : {"self", "alidns", "dnspod"}) {
        if (line.find("\"server\": \"" + std::string(label) + "\"") != std::string::npos) labels.push_back(label);
      }
    }
    return labels;
  }

  TestNetwork net_;
  std::string roots_ = net_.root_pem();
  std::string pinned_ = net_.pinned_pem();
  TransferLoop loop_;
};

// A server that speaks only HTTP/2 (as DNS over HTTPS recommends at least)
// answers: the client offers HTTP/2 by ALPN and speaks it.
TEST_F(DohLookupTest, AServerThatSpeaksOnlyHttp2Answers) {
#ifdef _WIN32
  // curl's Schannel code offers ALPN on Windows 8.1 and later, never under
  // Wine (it asks ntdll for wine_get_version), so only Windows shows HTTP/2.
  GTEST_SKIP() << "libcurl offers no ALPN under Wine";
#endif
  behave("http2", answering("192.0.0.10"));
  net_.take_requests();
  const std::vector<doh::DohServer> only = {{"http2", "https://192.0.0.61/dns-query", roots_}};
  const auto answer = doh_lookup(only, 300ms)(loop_, "api.velmor.test", loop_.now() + 5s);
  const auto requests = net_.take_requests();
  ASSERT_TRUE(answer) << (requests.empty() ? "no request" : requests.front());
  EXPECT_EQ(answer->address, "192.0.0.10");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(R"("protocol": "HTTP/2")"), std::string::npos) << requests[0];
}

TEST_F(DohLookupTest, ThePinnedPrimaryAnswersAlone) {
  behave("self", answering("192.0.0.10"));
  behave("alidns", answering("192.0.0.99"));
  behave("dnspod", answering("192.0.0.98"));
  EXPECT_EQ(lookup("api.velmor.test"), (doh::DohAnswer{"api.velmor.test", "192.0.0.10", "self"}));
  EXPECT_EQ(asked(), std::vector<std::string>{"self"});
}

TEST_F(DohLookupTest, TheFallbacksAnswerForASilentOrFailingPrimary) {
  behave("alidns", answering("192.0.0.10", 100));
  behave("dnspod", answering("192.0.0.20", 600));
  behave("self", R"({"mode": "silent"})");
  EXPECT_EQ(lookup("api.velmor.test"), (doh::DohAnswer{"api.velmor.test", "192.0.0.10", "alidns"}));
  behave("self", R"({"mode": "close"})");
  EXPECT_EQ(lookup("api.velmor.test"), (doh::DohAnswer{"api.velmor.test", "192.0.0.10", "alidns"}));
  // Only its own pinned certificate vouches for the primary.
  behave("self", answering("192.0.0.30"));
  pinned_ = roots_;
  EXPECT_EQ(lookup("api.velmor.test")->server, "alidns");
}

// A server reached by its address must have that address in its certificate.
TEST_F(DohLookupTest, AServerWhoseCertificateDoesNotNameItsAddressIsNotAsked) {
  behave("misnamed", answering("192.0.0.10"));
  net_.take_requests();
  const std::vector<doh::DohServer> misnamed = {{"misnamed", "https://192.0.0.56/dns-query", roots_}};
  EXPECT_FALSE(doh_lookup(misnamed, 300ms)(loop_, "api.velmor.test", loop_.now() + 2000ms));
  EXPECT_TRUE(asked().empty());
}

TEST_F(DohLookupTest, NothingUsableBeforeTheDeadlineIsNoAnswer) {
  for (const char* label : {"self", "alidns", "dnspod"}) behave(label, R"({"mode": "silent"})");
  EXPECT_FALSE(lookup("api.velmor.test", 800ms));
  for (const char* label : {"self", "alidns", "dnspod"}) behave(label, answering("10.0.0.1"));
  EXPECT_FALSE(lookup("api.velmor.test"));
  behave("self", R"({"mode": "answer", "content_type": "Application/DNS-Message", "records": {"api.velmor.test":
      [["", "A", "192.0.0.10", 60, 1]]}})");
  behave("alidns",
         R"({"mode": "answer", "id_delta": 1, "records": {"api.velmor.test": [["", "A", "192.0.0.10", 60, 1]]}})");
  behave("dnspod", R"({"mode": "answer", "rcode": 3})");
  EXPECT_FALSE(lookup("api.velmor.test"));
}

// A request's host reached through the DoH answer, or through the system's
// resolver when DoH has nothing usable.
TEST_F(DohLookupTest, RequestsUseTheAnswerOrFallBackToTheSystem) {
  // A policy for another product: the request got through, which is all that counts here.
  net_.write("policy.json", R"({"status": 200, "body": "{\"schemaVersion\": 2}"})");
  RecordingObserver observer;
  Network network{loop_, observer, "ua", roots_, doh_lookup(servers(), 300ms), {}};
  const auto now = std::chrono::system_clock::now();
  const PolicyRequestContext context{"0.0.0", false, "ua"};

  // Not in the hosts file: only the DoH answer leads there.
  behave("self", answering("192.0.0.10"));
  EXPECT_EQ(fetch_policy(network, context, "https://doh-only.velmor.test", "pro", {}, now).error(),
            "invalid update policy: missing field `productId` at line 1 column 20");
  EXPECT_NE(std::find(observer.lines.begin(), observer.lines.end(),
                      "DoH resolved doh-only.velmor.test to 192.0.0.10 via self"),
            observer.lines.end());

  for (const char* label : {"self", "alidns", "dnspod"}) behave(label, answering("127.0.0.1"));
  EXPECT_EQ(fetch_policy(network, context, "https://api.velmor.test", "pro", {}, now).error(),
            "invalid update policy: missing field `productId` at line 1 column 20");
  EXPECT_NE(std::find(observer.lines.begin(), observer.lines.end(),
                      "DoH found no public IPv4 for api.velmor.test; falling back to system DNS"),
            observer.lines.end());
}

}  // namespace
}  // namespace velmor::download
