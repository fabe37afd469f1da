// Publishing deltas beside a release: every policy written offers each delta
// to the installer's own reader, signed so that its verifier accepts it,
// while the release itself verifies as it does without deltas.
#include <gtest/gtest.h>

#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_writer.hpp"
#include "installer-download/policy_deltas.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-pack/signing_key.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::TempDir;
using delta_test::Files;
using testing::read_text;

// Drives the policy command end to end over files in a temporary directory: the fixture packs one
// release, makes a signing key and builds two deltas leading to that release. The policy() helper
// supplies the arguments both tests share, a test appends its own delta and key options, and run()
// executes them, keeping the output of the latest run only. One test reads the written policy back
// with the download library and verifies its signatures. The other feeds in unusable deltas and
// expects an error and no policy file.
const std::string kEngine = delta_test::code_like(1, 16384);
const Files kBase = {{"velmor.exe", kEngine}};
// Inserts three bytes at offset 9000, so everything behind them is the old content moved by three
// rather than new content. kEngine has to stay defined above, since these constants are
// initialised in the order they are written.
const Files kNext = {{"velmor.exe", kEngine.substr(0, 9000) + "fix" + kEngine.substr(9000)}};

class PolicyDeltasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ofstream creates no directories, so this must come before the payload file is written.
    // The stream is a temporary that closes at the end of its statement, which puts the bytes on
    // disk before the package is made.
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(dir_.path() / "payload" / "velmor.exe", std::ios::binary) << kNext.at("velmor.exe");
    ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--level", "1", "-o",
                   p("update.tar.zst")}),
              0)
        << err_;
    ASSERT_EQ(run({"keygen", "-o", p("publisher.key")}), 0) << err_;
    // Both deltas start from the same bytes and differ only in the base version they name, which
    // is what the policy tells them apart by.
    delta_from("6.0.2", "from-6.0.2.delta");
    delta_from("6.0.1", "from-6.0.1.delta");
  }

  // The default version equals the one policy() passes; any other value gives a well-formed delta
  // that leads to a different release. It returns void because ASSERT_TRUE leaves through a plain
  // return.
  void delta_from(const std::string& base, const char* name, const std::string& version = "6.1.0") {
    const auto made = delta::make_delta(delta_test::release(base, kBase), delta_test::release(version, kNext));
    ASSERT_TRUE(made) << made.error();
    std::ofstream(dir_.path() / name, std::ios::binary) << made->bytes;
  }

  int run(const std::vector<std::string>& args) {
    auto result = testing::run_pack(args);
    out_ = std::move(result.out);
    err_ = std::move(result.err);
    return result.code;
  }

  std::vector<std::string> policy(std::vector<std::string> extra) {
    std::vector<std::string> args{"policy",    p("update.tar.zst"),
                                  "--version", "6.1.0",
                                  "--url",     "https://cdn.example.com/u.tar.zst",
                                  "--expires", "30d",
                                  "-o",        p("policy.json")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  std::string p(const char* name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  // Overwritten by each run(), so a check on them has to come before the next command.
  std::string out_, err_;
};

TEST_F(PolicyDeltasTest, EachDeltaIsOfferedSignedAndTheReleaseVerifiesAsBefore) {
  ASSERT_EQ(run(policy({"--signing-key", p("publisher.key"), "--delta", p("from-6.0.2.delta"), "--delta-url",
                        "https://cdn.example.com/a.delta", "--delta", p("from-6.0.1.delta"), "--delta-url",
                        "https://cdn.example.com/b.delta"})),
            0)
      << err_;
  const auto read = download::read_policy(read_text(p("policy.json")), "prod");
  ASSERT_TRUE(read) << read.error();
  const std::vector<download::PublisherKey> keys{read_signing_key(p("publisher.key")).value().public_key};
  // One instant serves all the checks below, well inside the 30 days that policy() asks for.
  const auto now = std::chrono::system_clock::now();
  EXPECT_TRUE(download::verify_release(read->signed_release, read->signatures, keys, now, download::Expiry::Required));
  EXPECT_TRUE(read->deltas.ignored.empty());
  ASSERT_EQ(read->deltas.offered.size(), 2u);
  // Offers keep the order of the command line: 6.0.2 was given first and is entry 0, 6.0.1 is
  // entry 1.
  const auto& first = read->deltas.offered[0];
  EXPECT_EQ(first.offer.base_version, "6.0.2");
  EXPECT_EQ(first.offer.url.url, "https://cdn.example.com/a.delta");
  const auto bytes = read_text(p("from-6.0.2.delta"));
  EXPECT_EQ(first.offer.size, bytes.size());
  EXPECT_EQ(first.offer.sha256, bundle::testing::hex_sha256(bytes));
  EXPECT_EQ(read->deltas.offered[1].offer.base_version, "6.0.1");
  for (const auto& d : read->deltas.offered) {
    // The signed release is passed along with the delta, so a delta is verified for this release
    // and not by itself.
    EXPECT_TRUE(download::verify_delta(read->signed_release, d, keys, now, download::Expiry::Required))
        << d.offer.base_version;
  }
}

// What an installer would skip, or that could not be signed, is refused
// before anything is written.
TEST_F(PolicyDeltasTest, DeltasTheInstallerWouldNotTakeAreRefused) {
  // Readable and complete, but it makes 6.2.0 while policy() publishes 6.1.0, so only the target
  // version is wrong.
  delta_from("6.0.0", "to-6.2.0.delta", "6.2.0");
  std::ofstream(dir_.path() / "garbage.delta", std::ios::binary) << "not a delta";
  const auto key = std::vector<std::string>{"--signing-key", p("publisher.key")};
  // Puts the signing key in front of a row's options unless signed_here is false, which the row
  // about the missing key uses. Without it the other rows could fail for want of a key instead of
  // for their own reason.
  const auto with = [&](std::vector<std::string> extra, bool signed_here = true) {
    if (signed_here) extra.insert(extra.begin(), key.begin(), key.end());
    return policy(std::move(extra));
  };
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {with({"--delta", p("from-6.0.2.delta")}), "each --delta needs its --delta-url"},
      {with({"--delta", p("from-6.0.2.delta"), "--delta-url", "https://cdn.example.com/a"}, false),
       "--delta needs --signing-key"},
      {with({"--delta", p("to-6.2.0.delta"), "--delta-url", "https://cdn.example.com/a"}),
       "makes version 6.2.0, not the release's 6.1.0"},
      {with({"--delta", p("garbage.delta"), "--delta-url", "https://cdn.example.com/a"}), "garbage.delta: delta"},
      {with({"--delta", p("from-6.0.2.delta"), "--delta-url", "http://cdn.example.com/a"}),
       "download address must be HTTPS"},
      {with({"--delta", p("from-6.0.2.delta"), "--delta-url", "https://cdn.example.com/a", "--delta",
             p("from-6.0.2.delta"), "--delta-url", "https://cdn.example.com/b"}),
       "two deltas are made from version 6.0.2"},
  };
  for (const auto& c : cases) {
    // Clears the path first, so that the existence check below speaks about this row alone;
    // removing a file that is not there is no error.
    fs::remove(p("policy.json"));
    EXPECT_NE(run(c.args), 0) << c.error;
    EXPECT_NE(err_.find(c.error), std::string::npos) << c.error << ": " << err_;
    EXPECT_FALSE(fs::exists(p("policy.json"))) << c.error;
  }
}

}  // namespace
}  // namespace velmor::pack
