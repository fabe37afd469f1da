#include "installer-download/doh_lookup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "installer-download/policy_client.hpp"
#include "test_network.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using testing::RecordingObserver;
using testing::TestNetwork;

constexpr auto kHedge = 300ms;

// The loop's time here: it stands still, so that neither the hedge delay
// nor a deadline passes by the machine's speed, and moves on only by the
// steps a test gives it, each once the event it waits for has happened.
class StagedClock {
 public:
  TimePoint now() {
    while (!steps_.empty() && steps_.front().when()) {
      at_ += steps_.front().by;
      steps_.pop_front();
    }
    // A lookup that nothing ends would hold the test for ever: after a
    // minute every deadline passes, and the test fails instead.
    if (!expired_ && std::chrono::steady_clock::now() - held_since_ > 1min) {
      expired_ = true;
      at_ += 24h;
    }
    return at_;
  }
  // Drops the steps left and holds the time from here on.
  void hold() {
    steps_.clear();
    held_since_ = std::chrono::steady_clock::now();
    expired_ = false;
  }
  void then(std::function<bool()> when, std::chrono::milliseconds by) { steps_.push_back({std::move(when), by}); }
  // Whether the guard has ended the wait since the last hold.
  bool expired() const { return expired_; }

 private:
  struct Step {
    std::function<bool()> when;
    std::chrono::milliseconds by;
  };
  TimePoint at_ = TimePoint(std::chrono::hours(7));
  std::deque<Step> steps_;
  std::chrono::steady_clock::time_point held_since_ = std::chrono::steady_clock::now();
  bool expired_ = false;
};

#ifdef _WIN32
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

class DohLookupTest : public ::testing::Test {
 protected:
  std::vector<doh::DohServer> servers() const {
    return {{"self", "https://192.0.0.53/dns-query", pinned_, true},
            {"alidns", "https://192.0.0.54/dns-query", roots_},
            {"dnspod", "https://192.0.0.55/dns-query", roots_}};
  }

  // A server's behaviour for the next queries (see test_servers.py).
  void behave(const std::string& label, const std::string& json) { net_.write("doh-" + label + ".json", json); }

  // An answer of `address` for every host the tests ask for; `more` adds
  // fields to the behaviour.
  static std::string answering(const std::string& address, const std::string& more = "") {
    std::string records;
    for (const char* host : {"api.velmor.test", "doh-only.velmor.test", "xn--bcher-kva.velmor.test"}) {
      records +=
          std::string(records.empty() ? "" : ", ") + "\"" + host + R"(": [["", "A", ")" + address + R"(", 60, 1]])";
    }
    return R"({"mode": "answer", )" + more + (more.empty() ? "" : ", ") + R"("records": {)" + records + "}}";
  }

  // Whether the server has received a query since the last take_requests.
  bool received(const std::string& label) const {
    return net_.read("requests.log").find("\"server\": \"" + label + "\"") != std::string::npos;
  }

  std::optional<doh::DohAnswer> lookup(std::string_view host, std::chrono::milliseconds within = 5000ms) {
    net_.take_requests();
    auto answer = doh_lookup(servers(), kHedge)(loop_, host, loop_.now() + within);
    // Else no event of the test's ended it, whatever it returned.
    EXPECT_FALSE(clock_.expired()) << "only the guard ended the lookup of " << host;
    return answer;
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
  StagedClock clock_;
  TransferLoop loop_{[this] { return clock_.now(); }};
};

// A server that speaks only HTTP/2 (as DNS over HTTPS recommends at least)
// answers: the client offers HTTP/2 by ALPN and speaks it.
TEST_F(DohLookupTest, AServerThatSpeaksOnlyHttp2Answers) {
#ifdef _WIN32
  // curl's Schannel code offers no ALPN under Wine (it asks ntdll for
  // wine_get_version); Windows itself has offered it since 8.1.
  if (running_under_wine()) GTEST_SKIP() << "libcurl offers no ALPN under Wine";
#endif
  behave("http2", answering("192.0.0.10"));
  net_.take_requests();
  const std::vector<doh::DohServer> only = {{"http2", "https://192.0.0.61/dns-query", roots_}};
  const auto answer = doh_lookup(only, kHedge)(loop_, "api.velmor.test", loop_.now() + 5s);
  const auto requests = net_.take_requests();
  ASSERT_TRUE(answer) << (requests.empty() ? "no request" : requests.front());
  EXPECT_EQ(answer->address, "192.0.0.10");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find(R"("protocol": "HTTP/2")"), std::string::npos) << requests[0];
}

// With the time held, the hedge delay never passes: only the primary's own
// answer can end the lookup, and nothing is asked of the fallbacks.
TEST_F(DohLookupTest, ThePinnedPrimaryAnswersAlone) {
  behave("self", answering("192.0.0.10"));
  behave("alidns", answering("192.0.0.99"));
  behave("dnspod", answering("192.0.0.98"));
  EXPECT_EQ(lookup("api.velmor.test"), (doh::DohAnswer{"api.velmor.test", "192.0.0.10", "self"}));
  EXPECT_EQ(asked(), std::vector<std::string>{"self"});
}

// A primary that fails, at once or at its head, starts the fallbacks
// without the hedge delay (the time is held: it never passes); a silent one
// starts them when it does. The fallback that answers first wins: dnspod
// answers only after alidns has.
TEST_F(DohLookupTest, TheFallbacksAnswerForASilentOrFailingPrimary) {
  const struct {
    std::string what;
    std::string primary;
    bool hedge_passes;
  } cases[] = {
      {"silent", R"({"mode": "silent"})", true},
      {"connection closed", R"({"mode": "close"})", false},
      {"503 with a body that never comes", answering("192.0.0.30", R"("status": 503, "stall_body": true)"), false},
      {"wrong type with a body that never comes",
       answering("192.0.0.30", R"("content_type": "text/plain", "stall_body": true)"), false},
  };
  for (const auto& c : cases) {
    behave("self", c.primary);
    behave("alidns", answering("192.0.0.10"));
    behave("dnspod", answering("192.0.0.20", R"("after": "alidns")"));
    clock_.hold();
    if (c.hedge_passes) clock_.then([this] { return received("self"); }, kHedge);
    EXPECT_EQ(lookup("api.velmor.test"), (doh::DohAnswer{"api.velmor.test", "192.0.0.10", "alidns"})) << c.what;
  }
  // Only its own pinned certificate vouches for the primary.
  behave("self", answering("192.0.0.30"));
  pinned_ = roots_;
  clock_.hold();
  EXPECT_EQ(lookup("api.velmor.test")->server, "alidns");
}

// A server reached by its address must have that address in its certificate.
TEST_F(DohLookupTest, AServerWhoseCertificateDoesNotNameItsAddressIsNotAsked) {
  behave("misnamed", answering("192.0.0.10"));
  net_.take_requests();
  const std::vector<doh::DohServer> misnamed = {{"misnamed", "https://192.0.0.56/dns-query", roots_}};
  EXPECT_FALSE(doh_lookup(misnamed, kHedge)(loop_, "api.velmor.test", loop_.now() + 2000ms));
  EXPECT_TRUE(asked().empty());
}

TEST_F(DohLookupTest, NothingUsableBeforeTheDeadlineIsNoAnswer) {
  for (const char* label : {"self", "alidns", "dnspod"}) behave(label, R"({"mode": "silent"})");
  clock_.then([this] { return received("self"); }, kHedge);
  clock_.then([this] { return received("alidns") && received("dnspod"); }, 5s);
  EXPECT_FALSE(lookup("api.velmor.test"));
  clock_.hold();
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
  Network network{loop_, observer, "ua", roots_, doh_lookup(servers(), kHedge), {}};
  const auto now = std::chrono::system_clock::now();
  const PolicyRequestContext context{"0.0.0", false, "ua"};

  // Not in the hosts file: only the DoH answer leads there.
  behave("self", answering("192.0.0.10"));
  EXPECT_EQ(fetch_policy(network, context, "https://doh-only.velmor.test", "pro", {}, now).error(),
            "invalid update policy: missing field `productId` at line 1 column 20");
  EXPECT_NE(std::find(observer.lines.begin(), observer.lines.end(),
                      "DoH resolved doh-only.velmor.test to 192.0.0.10 via self"),
            observer.lines.end());
  // An internationalised name is asked for, and reached, in its ASCII form.
  EXPECT_EQ(fetch_policy(network, context, "https://bücher.velmor.test", "pro", {}, now).error(),
            "invalid update policy: missing field `productId` at line 1 column 20");
  EXPECT_NE(std::find(observer.lines.begin(), observer.lines.end(),
                      "DoH resolved xn--bcher-kva.velmor.test to 192.0.0.10 via self"),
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
