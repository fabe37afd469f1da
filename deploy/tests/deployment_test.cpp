#include "velmor-deployment/deployment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer-base/sha256.hpp"

#include "installer-download/address.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::deployment {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";

// The SHA-256 fingerprint of each certificate of a PEM bundle, in order;
// nullopt when a block does not decode to a DER sequence.
std::optional<std::vector<std::string>> fingerprints_of(std::string_view pem) {
  auto blocks = download::pem_blocks(pem, "CERTIFICATE");
  if (!blocks) return std::nullopt;
  std::vector<std::string> fingerprints;
  for (const auto& der : *blocks) {
    if (der.front() != 0x30) return std::nullopt;
    fingerprints.push_back(
        base::to_hex(base::sha256(std::string_view(reinterpret_cast<const char*>(der.data()), der.size()))));
  }
  return fingerprints;
}

std::size_t certificates_in(std::string_view pem) {
  std::size_t count = 0;
  for (auto at = pem.find(kBegin); at != std::string_view::npos; at = pem.find(kBegin, at + 1)) {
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

// Every release must be signed by one of these: a list that does not read
// would refuse every release this build is offered.
TEST(Deployment, ThePublisherKeysAreEd25519Keys) {
  const auto keys = download::read_publisher_keys(publisher_keys());
  ASSERT_TRUE(keys) << keys.error();
  EXPECT_GE(keys->size(), 1u);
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

// Catches a root list taken from anywhere but the maintained list's own
// trust records: current server roots must be in, and roots the list
// distrusts for servers after a date, or trusts for e-mail only, out.
TEST(Deployment, ThePublicRootsAreTheListsServerRoots) {
  if (name() != "production") GTEST_SKIP() << "the test deployment trusts its own root";
  const auto fingerprints = fingerprints_of(trust_anchors());
  ASSERT_TRUE(fingerprints) << "a block of the bundle is not a certificate";
  const std::set<std::string> anchors(fingerprints->begin(), fingerprints->end());
  EXPECT_EQ(anchors.size(), fingerprints->size()) << "a root appears twice";
  EXPECT_EQ(certificates_in(trust_anchors()), fingerprints->size());

  // ISRG Root X1
  EXPECT_TRUE(anchors.contains("96bcec06264976f37460779acf28c5a7cfe8a3c0aae11a8ffcee05c0bddf08c6"));
  // DigiCert Global Root G2
  EXPECT_TRUE(anchors.contains("cb3ccbb76031e5e0138f8dd39a23f9de47ffc35e43c1144cea27d46a5ab1cb5f"));
  // TrustCor RootCert CA-1: distrusted for servers after 2022-11-30, yet in
  // the machine's certificate directory.
  EXPECT_FALSE(anchors.contains("d40e9c86cd8fe468c1776959f49ea774fa548684b6c406f3909261f4dce2575c"));
  // TrustCor ECA-1, the same.
  EXPECT_FALSE(anchors.contains("5a885db19c01d912c5759388938cafbbdf031ab2d48e91ee15589b42971d039c"));
  // DigiCert SMIME RSA4096 Root G5: trusted for e-mail, not for servers.
  EXPECT_FALSE(anchors.contains("90370d3efa88bf58c30105ba25104a358460a7fa52dfc2011df233a0f417912a"));
}

}  // namespace
}  // namespace velmor::deployment
