#include "velmor-deployment/deployment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "installer-download/address.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::deployment {
namespace {

std::size_t certificates_in(std::string_view pem) {
  std::size_t count = 0;
  for (auto at = pem.find("-----BEGIN CERTIFICATE-----"); at != std::string_view::npos;
       at = pem.find("-----BEGIN CERTIFICATE-----", at + 1)) {
    ++count;
  }
  return count;
}

TEST(Deployment, TheUpdateApiOfThisBuildsEnvironment) {
  auto base = download::api_base(api_bases(), kEnvironment);
  ASSERT_TRUE(base) << base.error();
  const download::PolicyRequestContext context{"0.0.0", false, "ua"};
  auto address = download::policy_address(*base, context, std::chrono::milliseconds(1));
  ASSERT_TRUE(address) << address.error();
  EXPECT_EQ(address->scheme, "https");
}

// The primary trusts its pinned certificate alone; the fallbacks the
// built-in roots; every server is reached by its IPv4 address.
TEST(Deployment, TheDohServersAndTheirTrust) {
  const auto servers = doh_servers();
  ASSERT_EQ(servers.size(), 3u);
  EXPECT_EQ(servers[0].label, "self");
  EXPECT_EQ(servers[1].label, "alidns");
  EXPECT_EQ(servers[2].label, "dnspod");
  for (const auto& server : servers) {
    auto address = download::download_address(server.url);
    ASSERT_TRUE(address) << server.url;
    EXPECT_EQ(address->host.find_first_not_of("0123456789."), std::string::npos) << server.url;
    EXPECT_TRUE(address->url.ends_with("/dns-query")) << server.url;
  }
  EXPECT_EQ(certificates_in(servers[0].trust_anchors), 1u);
  EXPECT_NE(servers[0].trust_anchors, trust_anchors());
  EXPECT_EQ(servers[1].trust_anchors, trust_anchors());
  EXPECT_EQ(servers[2].trust_anchors, trust_anchors());
  EXPECT_TRUE(servers[0].pinned);
  EXPECT_FALSE(servers[1].pinned);
  EXPECT_FALSE(servers[2].pinned);
}

TEST(Deployment, TheTrustAnchors) {
  if (name() == "production") {
    // The maintained public root list, not a handful.
    EXPECT_GT(certificates_in(trust_anchors()), 100u);
  } else {
    ASSERT_EQ(name(), "test");
    EXPECT_EQ(certificates_in(trust_anchors()), 1u);
  }
}

}  // namespace
}  // namespace velmor::deployment
