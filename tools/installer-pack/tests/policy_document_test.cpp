// The policy command publishes exactly what the installer accepts: the
// document it writes is read back by the installer's own policy reader and
// names the artifact's real size and digest.
#include <gtest/gtest.h>

#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-pack/command_line.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::TempDir;

using testing::read_text;

// Makes real artifacts with the bundle and update-package commands, runs the policy command over
// them and compares the result with the artifact's bytes. The fixture prepares only a payload and
// a stub, so each test packs what it needs before asking for a policy. The first test follows
// accepted artifacts through to the installer's policy reader; the second runs a table of bad
// versions, addresses and artifacts, each of which must fail with its own message and leave no
// output.
class PolicyCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(dir_.path() / "payload" / "velmor.exe", std::ios::binary) << "MZ client";
    bundle::testing::write_file(dir_.path() / "stub.exe", bundle::testing::make_pe());
  }

  // Keeps the error text only; what the command prints on standard output is dropped, as no test
  // here looks at it.
  int run(const std::vector<std::string>& args) {
    auto result = testing::run_pack(args);
    err_ = std::move(result.err);
    return result.code;
  }

  std::string p(const char* name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  std::string err_;
};

TEST_F(PolicyCommandTest, PublishesAFullInstallerAndAnUpdatePackage) {
  ASSERT_EQ(run({"bundle", "--stub", p("stub.exe"), "--payload", p("payload"), "--version", "6.1.0", "--level", "1",
                 "-o", p("Setup.exe")}),
            0)
      << err_;
  ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--level", "1", "-o",
                 p("update.tar.zst")}),
            0)
      << err_;
  // Both artifacts publish to the same policy.json, so the second pass also relies on the command
  // replacing an existing policy.
  for (const char* artifact : {"Setup.exe", "update.tar.zst"}) {
    ASSERT_EQ(run({"policy", p(artifact), "--version", "6.1.0", "--url", "https://cdn.example.com/a?sig=1", "-o",
                   p("policy.json")}),
              0)
        << err_;
    // No --environment was given above, and the policy is read as one for "prod", so this also
    // pins the default.
    const auto read = download::read_policy(read_text(p("policy.json")), "prod");
    ASSERT_TRUE(read) << read.error();
    const auto* release = &read->release;
    const auto bytes = read_text(p(artifact));
    EXPECT_EQ(release->size, bytes.size());
    EXPECT_EQ(release->sha256, bundle::testing::hex_sha256(bytes));
    EXPECT_EQ(release->url.url, "https://cdn.example.com/a?sig=1");
  }
  // Another environment's installers, with their own identity; the version
  // is the one the artifact's manifest names.
  ASSERT_EQ(run({"bundle", "--stub", p("stub.exe"), "--payload", p("payload"), "--version", "6.1.2", "--level", "1",
                 "--environment", "test", "-o", p("Setup-test.exe")}),
            0)
      << err_;
  // Leaves out --version on purpose. The artifact was packed as 6.1.2, unlike the 6.1.0 used
  // elsewhere, so finding 6.1.2 below shows where the version came from.
  ASSERT_EQ(run({"policy", p("Setup-test.exe"), "--url", "https://cdn.example.com/a", "--environment", "test", "-o",
                 p("test.json")}),
            0)
      << err_;
  const auto read = download::read_policy(read_text(p("test.json")), "test");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->release.version, "6.1.2");
}

TEST_F(PolicyCommandTest, RefusesWhatTheInstallerWouldRefuse) {
  ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--level", "1", "-o",
                 p("update.tar.zst")}),
            0);
  // Opening and closing the stream is enough to create a file of zero bytes.
  std::ofstream(p("empty.bin"), std::ios::binary).close();
  // Has content, so it gets past the check for an empty artifact and must be refused for not being
  // a known format.
  std::ofstream(p("other.bin"), std::ios::binary) << std::string(5000, 'x');
  const struct {
    std::vector<std::string> args;
    // The message directly after the program's error prefix, so each text must match from its
    // beginning. The row for the bare stub gives just the first words and leaves the rest of the
    // message open. An address ending in "#" counts as having a fragment even though nothing
    // follows it.
    std::string error;
  } cases[] = {
      {{"policy", p("update.tar.zst"), "--version", "v6.1", "--url", "https://cdn.example.com/a", "-o", p("o.json")},
       "--version must be"},
      {{"policy", p("update.tar.zst"), "--version", "6.1", "--url", "http://cdn.example.com/a", "-o", p("o.json")},
       "--url: download address must be HTTPS without credentials or fragment"},
      {{"policy", p("update.tar.zst"), "--version", "6.1", "--url", "https://cdn.example.com/a#", "-o", p("o.json")},
       "--url: download address must be HTTPS without credentials or fragment"},
      {{"policy", p("empty.bin"), "--version", "6.1", "--url", "https://cdn.example.com/a", "-o", p("o.json")},
       "the artifact is empty"},
      {{"policy", p("other.bin"), "--version", "6.1", "--url", "https://cdn.example.com/a", "-o", p("o.json")},
       "the artifact is neither an update package nor a full installer"},
      {{"policy", p("stub.exe"), "--version", "6.1", "--url", "https://cdn.example.com/a", "-o", p("o.json")},
       "the artifact"},
  };
  for (const auto& c : cases) {
    // Element 1 is the artifact's path, which tells the failing row apart in the output.
    EXPECT_EQ(run(c.args), 1) << c.args[1];
    EXPECT_NE(err_.find("installer-pack: error: " + c.error), std::string::npos) << err_;
    // Nothing removes o.json between rows because no row may create it; if one did, the rows after
    // it would fail here as well.
    EXPECT_FALSE(fs::exists(p("o.json")));
  }
}

}  // namespace
}  // namespace velmor::pack
