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

}  // namespace
}  // namespace velmor::download
