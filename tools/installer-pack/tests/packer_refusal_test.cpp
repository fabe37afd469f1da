// What installers refuse, the packer refuses before it writes anything: a
// version no policy can publish, an identity no installer of the deployment
// has, an environment that does not exist, a release whose manifest says
// another version, and signatures that installers would not accept, each
// told by its own cause.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/release_signing.hpp"
#include "installer-pack/signing_key.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using bundle::testing::TempDir;

// Runs the packer's command line against artifacts it has just packed itself, and checks how it
// turns down requests that installers would reject. SetUp builds one payload into a bundle, an
// update package and a package for another product id; the test then feeds a table of command
// lines through run(), which returns the exit code and leaves the error text in err_. Signatures
// are made over the statement the packer itself prints, so an accepted one and a refused one
// differ only in key, artifact or expiry. The refusals share one output path, which must still not
// exist after each of them.
class PackerRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(dir_.path() / "payload" / "velmor.exe", std::ios::binary) << "MZ client";
    bundle::testing::write_file(p("stub.exe"), bundle::testing::make_pe());
    // A fatal failure in SetUp keeps googletest from running the test body, so the cases below
    // never work on artifacts that were not packed.
    ASSERT_EQ(run({"bundle", "--stub", p("stub.exe"), "--payload", p("payload"), "--version", "6.1.0", "--level", "1",
                   "-o", p("Setup.exe")}),
              0)
        << err_;
    // Same payload and version as the bundle, so a signature over this package's statement can be
    // tried on the bundle, where only the artifact differs.
    ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--level", "1", "-o",
                   p("update.tar.zst")}),
              0)
        << err_;
    // Packed for the development builds' installers, which production's refuse.
    ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--product-id", "velmor-dev",
                   "--level", "1", "-o", p("dev.tar.zst")}),
              0)
        << err_;
  }

  // err_ holds the error output of the latest run only. The assertion macros finish the
  // comparison, and with it the run, before they evaluate what is streamed after them, so `<<
  // err_` shows the output of that same run.
  int run(const std::vector<std::string>& args) {
    auto result = testing::run_pack(args);
    err_ = std::move(result.err);
    return result.code;
  }

  // KEYID:BASE64 by `key` over the statement the packer prints for `artifact`.
  std::string signature_over(const download::SigningKey& key, const std::string& artifact) {
    // The signature covers the captured standard output byte for byte, line ends included, so
    // anything else printed there would become part of the signed message. No version or
    // environment is passed: the statement takes the artifact's version and the default
    // environment, as the later policy commands do.
    const auto printed =
        testing::run_pack({"policy", p(artifact.c_str()), "--url", kUrl, "--expires", expires_, "--print-statement"});
    // Non-fatal, because the ASSERT macros can only be used in functions that return void.
    EXPECT_EQ(printed.code, 0) << printed.err;
    return key.public_key.id + ":" + download::sign_message(key, printed.out);
  }

  std::string p(const char* name) const { return (dir_.path() / name).string(); }

  static constexpr const char* kUrl = "https://cdn.example.com/a";
  TempDir dir_;
  std::string err_;
  // Formatted once per fixture and reused, because the expiry is part of the signed statement:
  // computing it again a second later would give other text and the signature would no longer
  // match.
  const std::string expires_ = download::format_expiry(floor<seconds>(system_clock::now()) + days(100));
};

TEST_F(PackerRefusalTest, WhatInstallersRefuseIsNotPacked) {
  // Only the listed key goes into keys.pem. The stranger's signature is made the same way, so what
  // sets it apart is that its key is absent from that file.
  const auto listed = generate_signing_key().value(), stranger = generate_signing_key().value();
  std::ofstream(p("keys.pem")) << public_key_pem(listed.public_key);
  const auto by_listed = signature_over(listed, "update.tar.zst");
  const auto by_stranger = signature_over(stranger, "update.tar.zst");
  const auto out = p("out");
  // Extra flags go after the common ones. Cases that pass none still have to get past the packer's
  // reading of the artifact's own manifest.
  const auto policy = [&](const char* artifact, std::vector<std::string> extra) {
    std::vector<std::string> args{"policy", p(artifact), "--url", kUrl, "-o", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // The flags for a signature made beforehand: the packer has to rebuild the statement from the
  // artifact and the expiry given here, then check the signature against it.
  const auto offline = [&](const std::string& signature, const std::string& expires) {
    return std::vector<std::string>{"--signature", signature, "--expires", expires, "--publisher-keys", p("keys.pem")};
  };
  // Leaves out --version, so the cases built on it add one, good or bad, and the refusal comes
  // from the value under test.
  const std::vector<std::string> bundle = {"bundle", "--stub", p("stub.exe"), "--payload", p("payload"), "-o", out};
  const auto with = [](std::vector<std::string> args, std::vector<std::string> extra) {
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // A case gives the arguments, the exit code and the start or a fragment of the message. In the
  // signature cases one input changes at a time: by_listed was made for update.tar.zst with
  // expires_, so using it on Setup.exe changes the artifact, while "99d" changes the expiry, since
  // a relative time is turned into a new date on each run.
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string error;
  } cases[] = {
      // The version packed is the one installers compare the policy with.
      {policy("Setup.exe", {"--version", "6.2.0"}), 1, "error: --version 6.2.0 is not the artifact's version 6.1.0"},
      {policy("update.tar.zst", {"--version", "6.1"}), 1, "error: --version 6.1 is not the artifact's version 6.1.0"},
      // Identities installers of the deployment do not have.
      {with(bundle, {"--version", "6.1.0", "--product-id", "acme"}), 2,
       "bundle: --product-id, --entry and --receipt give acme, velmor.exe, .velmor-install-receipt.json, which no "
       "installer accepts (prod: velmor, velmor.exe, .velmor-install-receipt.json)"},
      {{"update-package", "--payload", p("payload"), "--version", "6.1.0", "--entry", "client.exe", "-o", out},
       2,
       "update-package: --product-id, --entry and --receipt give velmor, client.exe"},
      {{"manifest", p("payload"), "--version", "6.1.0", "--receipt", "receipt.json", "-o", out},
       2,
       "manifest: --product-id, --entry and --receipt give velmor, velmor.exe, receipt.json"},
      {with(bundle, {"--version", "6.1.0", "--environment", "test", "--product-id", "velmor"}), 2,
       "bundle: --product-id, --entry and --receipt give velmor, velmor.exe, .velmor-install-receipt.json, which no "
       "installer accepts (test: velmor-dev, velmor.exe, .velmor-install-receipt.json)"},
      {policy("dev.tar.zst", {}), 1,
       "error: the artifact's manifest names velmor-dev, velmor.exe, .velmor-install-receipt.json, not the velmor, "
       "velmor.exe, .velmor-install-receipt.json that installers of prod require: payload manifest identity does "
       "not match application configuration"},
      // Environments that do not exist.
      {policy("Setup.exe", {"--environment", "pro"}), 2, "policy: --environment must be one of prod, pre, test: pro"},
      {policy("Setup.exe", {"--environment", "Prod"}), 2, "policy: --environment must be one of prod, pre, test: Prod"},
      {with(bundle, {"--version", "6.1.0", "--environment", "dev"}), 2, "bundle: --environment must be one of"},
      // The version number rule.
      {with(bundle, {"--version", "banana"}), 2, "bundle: --version must be 2 to 4 dot-separated numbers"},
      {{"update-package", "--payload", p("payload"), "--version", "6.1.0 beta", "-o", out},
       2,
       "update-package: --version must be 2 to 4 dot-separated numbers of 1 to 6 digits: 6.1.0 beta"},
      {{"manifest", p("payload"), "--version", "banana", "-o", out}, 2, "manifest: --version must be 2 to 4"},
      {{"manifest", p("payload"), "--version", "1.2.3.4.5", "-o", out}, 2, "manifest: --version must be 2 to 4"},
      // Signatures installers would refuse, each for its own cause.
      {policy("update.tar.zst", offline(by_stranger, expires_)), 1,
       "error: key " + stranger.public_key.id + " is not in " + p("keys.pem")},
      {with(bundle, {"--version", "6.1.0", "--signature", by_stranger, "--publisher-keys", p("keys.pem")}), 1,
       "error: key " + stranger.public_key.id + " is not in " + p("keys.pem")},
      {policy("update.tar.zst", offline(by_listed, "99d")), 1,
       "error: the signature of key " + listed.public_key.id + " does not verify: --expires 99d makes the expiry"},
      {policy("Setup.exe", offline(by_listed, expires_)), 1,
       "error: the signature of key " + listed.public_key.id +
           " does not verify over the statement of this release (version 6.1.0, environment prod, expires " + expires_},
      {policy("update.tar.zst", offline(by_listed, "2020-01-01T00:00:00Z")), 1,
       "error: --expires 2020-01-01T00:00:00Z is past"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.args), c.exit_code) << c.error;
    // The two exit codes have different prefixes: code 1 gives "installer-pack: error: ...", code
    // 2 gives "installer-pack bundle: ..." with the command's name straight after the space.
    EXPECT_NE(err_.find("installer-pack" + std::string(c.exit_code == 1 ? ": " : " ") + c.error), std::string::npos)
        << err_;
    // Nothing removes the output between cases, so a file left by one refusal would fail the later
    // ones as well. The accepted command has to stay after the loop, because it does write this
    // path.
    EXPECT_FALSE(fs::exists(out)) << c.error;
  }
  // The same signature is accepted for the artifact and expiry it was made over.
  EXPECT_EQ(run(policy("update.tar.zst", offline(by_listed, expires_))), 0) << err_;
}

}  // namespace
}  // namespace velmor::pack
