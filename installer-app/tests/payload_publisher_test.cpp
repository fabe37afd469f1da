#include "installer-app/payload_publisher.hpp"

#include <gtest/gtest.h>

#include "installer-app/failure_report.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-download/payload_signature.hpp"
#include "installer-download/release_signing.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

download::SigningKey key_from(std::uint8_t fill) {
  std::array<std::uint8_t, download::kEd25519KeySize> seed;
  seed.fill(fill);
  return download::signing_key_from_seed(seed);
}

class PayloadPublisherTest : public ::testing::Test {
 protected:
  // A bundle whose payload `key` signed for `product` and `environment`.
  bundle::FoundBundle signed_bundle(const download::SigningKey& key, std::string_view product,
                                    std::string_view environment = "prod") {
    bundle::FoundBundle found{{0x400, 4096, base::sha256("payload")}, {"6.1.0", {}}};
    found.signatures.signatures.push_back(
        download::sign_payload(key, download::payload_release(product, environment, "6.1.0", found.location)));
    return found;
  }
  std::string verdict(const bundle::FoundBundle& found, std::string_view environment = "prod") {
    auto key = verify_payload_publisher(found, configuration_, environment, keys_);
    return key ? *key : key.error();
  }

  presentation::ApplicationConfiguration configuration_ = presentation::load_active_configuration().value();
  download::SigningKey publisher_ = key_from(1);
  std::vector<download::PublisherKey> keys_{publisher_.public_key};
};

// The configuration's product and the build's environment are what is
// signed: a payload signed for a sibling environment or another product is
// not this installer's.
TEST_F(PayloadPublisherTest, ThisBuildsProductAndEnvironmentOnly) {
  ASSERT_EQ(configuration_.installer.product_id, "velmor");
  EXPECT_EQ(verdict(signed_bundle(publisher_, "velmor")), publisher_.public_key.id);
  EXPECT_EQ(verdict(signed_bundle(publisher_, "velmor-dev")), "installer payload signature is invalid");
  EXPECT_EQ(verdict(signed_bundle(publisher_, "velmor", "test")), "installer payload signature is invalid");
  EXPECT_EQ(verdict(signed_bundle(publisher_, "velmor"), "test"), "installer payload signature is invalid");
  EXPECT_EQ(verdict(signed_bundle(key_from(2), "velmor")),
            "installer payload is not signed by a publisher key of this installer");
  EXPECT_EQ(verdict(bundle::FoundBundle{{0x400, 4096, base::sha256("payload")}, {}}),
            "installer payload signature is missing");
  // The footer's digest is what the signature covers.
  auto moved = signed_bundle(publisher_, "velmor");
  moved.location.digest = base::sha256("other payload");
  EXPECT_EQ(verdict(moved), "installer payload signature is invalid");
}

TEST_F(PayloadPublisherTest, TheManifestMustCarryTheSignedVersion) {
  bundle::PayloadManifest manifest;
  manifest.version = "6.1.0";
  EXPECT_TRUE(check_signed_version({"6.1.0", {}}, manifest));
  manifest.version = "6.1.00";
  EXPECT_EQ(check_signed_version({"6.1.0", {}}, manifest).error(),
            "installer payload signature is for version 6.1.0, its manifest says 6.1.00");
}

// The refusal is the run's failure: exit code 2, its line on standard error
// and in the log, and a report that names the package check.
TEST_F(PayloadPublisherTest, ARefusedPayloadIsReportedAsTheFailedPackageCheck) {
  const InstallStatus outcome = payload_refused("installer payload signature is missing");
  const auto ending = entry_exit(outcome, true, "C:\\Temp\\velmor-installer\\installer.log");
  EXPECT_EQ(ending.code, 2);
  EXPECT_EQ(ending.standard_error, "installer: installer payload signature is missing\n");
  ASSERT_TRUE(ending.report);
  EXPECT_NE(ending.report->find("未完成步骤：校验安装包\n失败原因：安装包没有发布者的有效签名"), std::string::npos)
      << *ending.report;
}

}  // namespace
}  // namespace velmor::app
