// A bundle packed with --only installs just the files named; installed fresh
// it ends without the rest of its manifest, which the packer warns of.
#include <gtest/gtest.h>

#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::TempDir;

TEST(PartialBundle, WarnsThatAFreshInstallEndsWithoutTheFilesLeftOut) {
  TempDir dir;
  const auto p = [&](const char* name) { return (dir.path() / name).string(); };
  fs::create_directories(dir.path() / "payload" / "data");
  std::ofstream(p("payload/velmor.exe"), std::ios::binary) << "MZ client";
  std::ofstream(p("payload/data/a.bin"), std::ios::binary) << "a";
  std::ofstream(p("payload/data/b.bin"), std::ios::binary) << "b";
  bundle::testing::write_file(p("stub.exe"), bundle::testing::make_pe());
  const auto bundle = [&](std::vector<std::string> only) {
    std::vector<std::string> args{"bundle", "--stub",  p("stub.exe"), "--payload", p("payload"),  "--version",
                                  "6.1.0",  "--level", "1",           "-o",        p("Setup.exe")};
    for (const auto& path : only) args.insert(args.end(), {"--only", path});
    fs::remove(p("Setup.exe"));
    return testing::run_pack(args);
  };
  const struct {
    std::vector<std::string> only;
    std::string warning;  // empty: none
  } cases[] = {
      // The stub packed as the uninstaller is a file of the manifest too.
      {{"velmor.exe"},
       "installer-pack: warning: a fresh install from this bundle leaves the other 3 files of the manifest "
       "uninstalled; --only is for patching an installation that has them\n"},
      {{"velmor.exe", "data/a.bin"}, "the other 2 files of the manifest uninstalled"},
      {{"velmor.exe", "data/a.bin", "data/b.bin"}, "the other 1 file of the manifest uninstalled"},
      {{"velmor.exe", "data/a.bin", "data/b.bin", "Uninstall.exe"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    const auto run = bundle(c.only);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(p("Setup.exe")));
    if (c.warning.empty()) {
      EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    } else {
      EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
    }
  }
  // A name that is not in the payload is an error, not a warning.
  const auto missing = bundle({"velmor.exe", "data/c.bin"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err.find("warning"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(p("Setup.exe")));
}

}  // namespace
}  // namespace velmor::pack
