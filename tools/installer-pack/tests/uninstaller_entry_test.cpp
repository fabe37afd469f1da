// Every packed payload has an uninstaller: the stub at the configuration's
// uninstaller path when the payload brings none, in the manifest and the
// archive like any other file; a payload's own uninstaller is kept.
#include <gtest/gtest.h>

#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::TempDir;

class UninstallerEntry : public ::testing::Test {
 protected:
  UninstallerEntry() {
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(p("payload/velmor.exe"), std::ios::binary) << "MZ client";
    bundle::testing::write_file(p("stub.exe"), bundle::testing::make_pe());
  }
  std::string p(const char* name) const { return (dir_.path() / name).string(); }
  // The uninstaller's bytes as the full extraction, checking every digest,
  // writes them; empty when it extracts none.
  std::string extracted_uninstaller(const std::string& file) {
    const auto into = dir_.path() / ("extracted-" + fs::path(file).filename().string());
    const auto run = testing::run_pack({"inspect", file, "--extract-to", into.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    return fs::exists(into / "Uninstall.exe") ? testing::read_text(into / "Uninstall.exe") : std::string();
  }

  TempDir dir_;
};

TEST_F(UninstallerEntry, TheStubIsPackedWhereThePayloadHasNoUninstaller) {
  const auto stub = testing::read_text(p("stub.exe"));
  const std::vector<std::string> bundle = {"bundle", "--stub",  p("stub.exe"), "--payload", p("payload"),  "--version",
                                           "6.1.0",  "--level", "1",           "-o",        p("Setup.exe")};
  auto run = testing::run_pack(bundle);
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(extracted_uninstaller(p("Setup.exe")), stub);

  // The update package, given the stub, the same; without it, a warning.
  run = testing::run_pack({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--stub", p("stub.exe"),
                           "-o", p("update.tar.zst")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(extracted_uninstaller(p("update.tar.zst")), stub);
  run = testing::run_pack({"update-package", "--payload", p("payload"), "--version", "6.1.0", "-o", p("bare.tar.zst")});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("warning: the payload has no Uninstall.exe and no --stub was given"), std::string::npos)
      << run.err;
  EXPECT_EQ(extracted_uninstaller(p("bare.tar.zst")), "");
  // What is not a payload-less stub is refused for the package too.
  run = testing::run_pack({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--stub",
                           p("payload/velmor.exe"), "-o", p("refused.tar.zst")});
  EXPECT_NE(run.code, 0);
  EXPECT_FALSE(fs::exists(p("refused.tar.zst")));
}

TEST_F(UninstallerEntry, APayloadsOwnUninstallerIsKept) {
  fs::create_directories(dir_.path() / "payload");
  std::ofstream(p("payload/UNINSTALL.EXE"), std::ios::binary) << "MZ own uninstaller";
  const auto run = testing::run_pack({"bundle", "--stub", p("stub.exe"), "--payload", p("payload"), "--version",
                                      "6.1.0", "--level", "1", "-o", p("Setup.exe")});
  ASSERT_EQ(run.code, 0) << run.err;
  const auto into = dir_.path() / "own";
  ASSERT_EQ(testing::run_pack({"inspect", p("Setup.exe"), "--extract-to", into.string()}).code, 0);
  EXPECT_EQ(testing::read_text(into / "UNINSTALL.EXE"), "MZ own uninstaller");
  EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace velmor::pack
