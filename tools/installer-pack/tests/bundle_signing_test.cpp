// The publisher's payload signatures as installer-pack bundle makes them:
// every full installer it writes signed is one whose payload the
// installer's own reader and verifier accept under the publisher's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-download/payload_signature.hpp"
#include "installer-pack/signing_key.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::TempDir;
using testing::read_text;

class BundleSigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(dir_.path() / "payload" / "velmor.exe", std::ios::binary) << "MZ client";
    bundle::testing::write_file(dir_.path() / "Setup.exe", bundle::testing::make_pe());
    ASSERT_TRUE(write_private_key(p("publisher.key"), publisher_));
    std::ofstream(p("keys.pem")) << public_key_pem(publisher_.public_key);
  }

  int run(const std::vector<std::string>& args) {
    auto result = testing::run_pack(args);
    out_ = std::move(result.out);
    err_ = std::move(result.err);
    return result.code;
  }

  std::vector<std::string> bundle(std::vector<std::string> extra, const char* version = "6.1.0") {
    std::vector<std::string> args{"bundle",    "--stub", p("Setup.exe"), "--payload", p("payload"),
                                  "--version", version,  "--level",      "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // What the installer decides about the payload of `installer` under `keys`.
  base::Result<std::string> installer_verdict(const std::vector<download::PublisherKey>& keys,
                                              const char* installer = "Setup-full.exe") {
    auto file = base::InputFile::open(p(installer));
    if (!file) return base::fail(file.error());
    auto found = bundle::read_bundle(*file);
    if (!found) return base::fail(found.error());
    if (!*found) return base::fail("no bundle");
    const auto& [location, signatures] = **found;
    return download::verify_payload(download::payload_release("velmor", "prod", signatures.version, location),
                                    signatures.signatures, keys);
  }

  std::string p(const char* name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  download::SigningKey publisher_ = generate_signing_key().value();
  std::string out_, err_;
};

TEST_F(BundleSigningTest, SignedHereTheInstallerAccepts) {
  ASSERT_EQ(run(bundle({"--signing-key", p("publisher.key"), "-o", p("Setup-full.exe")})), 0) << err_;
  EXPECT_NE(out_.find("signed by key " + publisher_.public_key.id), std::string::npos) << out_;
  EXPECT_EQ(installer_verdict({publisher_.public_key}).value(), publisher_.public_key.id);
  EXPECT_EQ(installer_verdict({generate_signing_key()->public_key}).error(),
            "installer payload is not signed by a publisher key of this installer");
  // Signing after packing adds no padding before its table.
  EXPECT_EQ(fs::file_size(p("Setup-full.exe")) % 8, 0u);
  ASSERT_EQ(run({"inspect", p("Setup-full.exe")}), 0) << err_;
  EXPECT_NE(out_.find("\nsignatures: version 6.1.0, key " + publisher_.public_key.id + "\n"), std::string::npos)
      << out_;

  ASSERT_EQ(run(bundle({"-o", p("unsigned.exe")})), 0) << err_;
  EXPECT_NE(out_.find("unsigned: installers refuse it"), std::string::npos) << out_;
  EXPECT_EQ(installer_verdict({publisher_.public_key}, "unsigned.exe").error(),
            "installer payload signature is missing");
  ASSERT_EQ(run({"inspect", p("unsigned.exe")}), 0) << err_;
  EXPECT_NE(out_.find("\nsignatures: none"), std::string::npos) << out_;
}

// Rotation: the payload carries the old and the new key's signatures.
TEST_F(BundleSigningTest, TwoKeysSignOnePayload) {
  const auto next = generate_signing_key().value();
  ASSERT_TRUE(write_private_key(p("next.key"), next));
  ASSERT_EQ(
      run(bundle({"--signing-key", p("publisher.key"), "--signing-key", p("next.key"), "-o", p("Setup-full.exe")})), 0)
      << err_;
  EXPECT_EQ(installer_verdict({publisher_.public_key}).value(), publisher_.public_key.id);
  EXPECT_EQ(installer_verdict({next.public_key}).value(), next.public_key.id);
}

// A key kept elsewhere: the statement is printed here, signed by openssl,
// and the signature added to a second packing of the same payload.
TEST_F(BundleSigningTest, AKeyKeptElsewhereSignsThePrintedStatement) {
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl here";
  ASSERT_EQ(run(bundle({"--print-statement", "-o", p("statement.txt")})), 0) << err_;
  EXPECT_FALSE(fs::exists(p("Setup-full.exe")));
  EXPECT_TRUE(read_text(p("statement.txt")).starts_with("velmor-payload-statement-v1\nproductId=velmor\n"));
  const auto command = "openssl pkeyutl -sign -rawin -inkey " + p("publisher.key") + " -in " + p("statement.txt") +
                       " -out " + p("signature.bin");
  ASSERT_EQ(std::system(command.c_str()), 0);
  const auto raw = read_text(p("signature.bin"));
  const auto entry = publisher_.public_key.id + ":" +
                     download::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));

  EXPECT_EQ(run(bundle({"--signature", entry, "-o", p("Setup-full.exe")})), 1);
  EXPECT_NE(err_.find("--signature needs --publisher-keys"), std::string::npos) << err_;
  // Over another version's statement it does not verify, and nothing is written.
  EXPECT_EQ(run(bundle({"--signature", entry, "--publisher-keys", p("keys.pem"), "-o", p("Setup-full.exe")}, "6.1.1")),
            1);
  EXPECT_NE(err_.find("installer payload signature is invalid"), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(p("Setup-full.exe")));
  EXPECT_FALSE(fs::exists(p("Setup-full.exe.partial")));

  ASSERT_EQ(run(bundle({"--signature", entry, "--publisher-keys", p("keys.pem"), "-o", p("Setup-full.exe")})), 0)
      << err_;
  EXPECT_EQ(installer_verdict({publisher_.public_key}).value(), publisher_.public_key.id);
}

TEST_F(BundleSigningTest, BadSigningInputStopsBeforeAnythingIsWritten) {
  const struct {
    std::vector<std::string> extra;
    std::string error;
  } cases[] = {
      {{"--signing-key", p("missing.key")}, "cannot read"},
      {{"--signing-key", p("keys.pem")}, "not one PEM PRIVATE KEY block"},
      {{"--signature", std::string(16, 'a') + ":c2ln", "--publisher-keys", p("keys.pem")},
       "is not the base64 of a 64-byte"},
      // Signed here, but not by a key of the list it must verify under.
      {{"--signing-key", p("publisher.key"), "--publisher-keys", p("other.pem")}, "cannot read"},
  };
  for (const auto& c : cases) {
    auto args = bundle(c.extra);
    args.insert(args.end(), {"-o", p("Setup-full.exe")});
    EXPECT_EQ(run(args), 1) << c.error;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(p("Setup-full.exe")));
  }
  std::ofstream(p("other.pem")) << public_key_pem(generate_signing_key()->public_key);
  EXPECT_EQ(
      run(bundle({"--signing-key", p("publisher.key"), "--publisher-keys", p("other.pem"), "-o", p("Setup-full.exe")})),
      1);
  EXPECT_NE(err_.find("key " + publisher_.public_key.id + " is not in " + p("other.pem")), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(p("Setup-full.exe")));
  EXPECT_EQ(run(bundle({"--print-statement", "--signing-key", p("publisher.key")})), 2);
}

}  // namespace
}  // namespace velmor::pack
