#include "installer-download/doh_lookup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "fake_http_transport.hpp"
#include "velmor-doh/resolver.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using fake::Reply;
using Trace = std::vector<std::string>;

const std::vector<doh::DohServer> kServers{
    {"self", "https://192.0.2.10/dns-query", "pinned", true},
    {"alidns", "https://192.0.2.11/dns-query", "roots"},
    {"dnspod", "https://192.0.2.12/dns-query", "roots"},
};

constexpr std::string_view kDnsMessage = "application/dns-message";

// A good answer to the query with `id` for host.example.
std::string answer(std::uint16_t id, std::string_view address) {
  const auto bytes = doh::wire::Response{.id = id, .answers = {doh::wire::a("host.example", address)}}.bytes();
  return {bytes.begin(), bytes.end()};
}

// A head that the resolver cannot use ends its query when it arrives: the
// fallbacks go out at once instead of at the hedge delay, whatever the body
// does after it (here it never comes). A good head waits for its body.
TEST(DohOverTheLoop, AnUnusableHeadEndsTheQueryWhenItArrives) {
  const struct {
    std::string what;
    long status;
    std::vector<std::pair<std::string, std::string>> headers;
    int fallbacks_at;
  } cases[] = {
      {"503", 503, {{"content-type", std::string(kDnsMessage)}}, 10},
      {"Content-Type in capitals", 200, {{"content-type", "Application/DNS-Message"}}, 10},
      {"no Content-Type", 200, {}, 10},
      {"a usable head", 200, {{"content-type", std::string(kDnsMessage) + "; q=1"}}, 300},
  };
  for (const auto& c : cases) {
    fake::Transport net;
    net.serve(kServers[0].url, Reply().head(10ms, c.status, c.headers, 512));
    // The IDs are drawn in order: the primary's first, then the fallbacks'.
    net.serve(kServers[1].url, Reply()
                                   .head(50ms, 200, {{"content-type", std::string(kDnsMessage)}})
                                   .body(50ms, answer(0x101, "1.2.3.4"))
                                   .end(50ms));
    net.serve(kServers[2].url, Reply());
    TransferLoop loop(net, net.clock());
    LoopQueryTransport transport(loop);
    std::uint16_t next_id = 0x100;
    const auto ids = [&]() -> base::Result<std::uint16_t> { return next_id++; };
    const std::string hosts[] = {"host.example"};

    EXPECT_EQ(doh::resolve(transport, kServers, hosts, fake::kStart + 5s, ids, 300ms),
              (std::vector<doh::DohAnswer>{{"host.example", "1.2.3.4", "alidns"}}))
        << c.what;
    const auto at = std::to_string(c.fallbacks_at) + " ";
    const auto answered = std::to_string(c.fallbacks_at + 50) + " ";
    Trace trace{"0 POST " + kServers[0].url, at + "POST " + kServers[1].url, at + "POST " + kServers[2].url};
    if (c.fallbacks_at == 300) trace.push_back(answered + "drop " + kServers[0].url);
    trace.push_back(answered + "drop " + kServers[2].url);
    EXPECT_EQ(net.trace(), trace) << c.what;
  }
}

}  // namespace
}  // namespace velmor::download
