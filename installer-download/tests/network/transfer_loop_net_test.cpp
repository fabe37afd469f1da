#include "installer-download/transfer_loop.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_network.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using testing::TestNetwork;

// Which test server answered the last requests (see test_servers.py).
std::vector<std::string> servers_asked(TestNetwork& net) {
  std::vector<std::string> out;
  for (const auto& line : net.take_requests()) {
    const auto at = line.find("\"server\": \"");
    if (at == std::string::npos) continue;
    const auto start = at + 11;
    out.push_back(line.substr(start, line.find('"', start) - start));
  }
  return out;
}

// An address override found by DNS over HTTPS holds for its own request
// only: the next request to the host whose lookup found nothing goes where
// the system resolver says, not where the earlier override pointed.
TEST(TransferLoopNetwork, AnAddressOverrideLivesForOneRequest) {
  TestNetwork net;
  const auto roots = net.root_pem();
  net.write("files/probe.txt", "probe");
  net.take_requests();
  TransferLoop loop;
  const auto fetch = [&](std::optional<std::string> override_address) {
    RequestSpec spec;
    spec.address = download_address("https://cdn.velmor.test/probe.txt").value();
    spec.trust_anchors = roots;
    spec.resolved_ipv4 = std::move(override_address);
    auto exchange = loop.start(spec);
    EXPECT_TRUE(exchange) << exchange.error();
    if (!exchange) return;
    EXPECT_TRUE(loop.run_until([&] { return (*exchange)->finished(); }, loop.now() + 10s));
    EXPECT_FALSE((*exchange)->error()) << *(*exchange)->error();
  };
  fetch("192.0.0.10");  // the API server's address: it answers for any name it has a certificate for
  fetch(std::nullopt);
  fetch(std::nullopt);
  EXPECT_EQ(servers_asked(net), (std::vector<std::string>{"api", "artifacts", "artifacts"}));
}

struct Outcome {
  long status = 0;
  std::optional<std::string> error;
};

Outcome fetch(TransferLoop& loop, const std::string& url, const std::string& roots) {
  RequestSpec spec;
  spec.address = download_address(url).value();
  spec.trust_anchors = roots;
  auto exchange = loop.start(spec);
  if (!exchange) return {0, exchange.error()};
  if (!loop.run_until([&] { return (*exchange)->finished(); }, loop.now() + 10s)) return {0, "timed out"};
  return {(*exchange)->status(), (*exchange)->error()};
}

// What decides is the certificate the server holds the key of, not a list
// of certificates it sends: a chain through an intermediate passes; one
// whose own certificate does not name the address fails however a
// certificate appended after it is made; one for client authentication
// only fails. Nothing is sent to the servers that fail.
TEST(TransferLoopNetwork, TheServersOwnCertificateDecides) {
  TestNetwork net;
  net.write("files/probe.txt", "probe");
  net.take_requests();
  TransferLoop loop;
  const auto roots = net.root_pem();
  const auto chain = fetch(loop, "https://192.0.0.57/probe.txt", roots);
  EXPECT_FALSE(chain.error) << *chain.error;
  EXPECT_EQ(chain.status, 200);
  for (const char* refused : {"https://192.0.0.58/probe.txt", "https://192.0.0.59/probe.txt"}) {
    const auto outcome = fetch(loop, refused, roots);
    EXPECT_TRUE(outcome.error) << refused;
    EXPECT_EQ(outcome.status, 0) << refused;
  }
  EXPECT_EQ(servers_asked(net), std::vector<std::string>{"chain"});
}

// A server that offers nothing newer than TLS 1.1 is refused.
TEST(TransferLoopNetwork, NothingOlderThanTls12) {
  TestNetwork net;
  net.write("files/probe.txt", "probe");
  net.take_requests();
  TransferLoop loop;
  const auto outcome = fetch(loop, "https://192.0.0.60/probe.txt", net.root_pem());
  EXPECT_TRUE(outcome.error);
  EXPECT_TRUE(net.take_requests().empty());
}

}  // namespace
}  // namespace velmor::download
