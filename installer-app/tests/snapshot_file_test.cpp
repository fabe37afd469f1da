/*
 * Checks write_new_file on real files in a temporary directory: it makes missing parent
 * directories, refuses a name already in use and refuses a path that goes through a link. A test
 * plants its files with put, calls write_new_file and reads the disk back with contents, so a
 * refusal counts only if the old bytes are still there. The link test checks the kinds of link
 * that could be made and skips when none could.
 */
#include "installer-app/snapshot_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;

// The closing \r\n would show a write in Windows text mode, which turns \n into \r\n and makes the
// file one byte longer.
const std::vector<std::uint8_t> kPng{0x89, 'P', 'N', 'G', '\r', '\n'};

// A file that cannot be opened reads as an empty string, so a missing file fails the comparison
// instead of throwing.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line looks for it.
void put(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

class SnapshotFile : public ::testing::Test {
 protected:
  test_support::TempDirectory dir_{"snapshot"};
};

TEST_F(SnapshotFile, MakesTheFileAndItsDirectories) {
  const auto out = dir_ / "shots" / "nested" / "custom.png";
  const auto written = write_new_file(out, kPng);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(contents(out), std::string(kPng.begin(), kPng.end()));
}

TEST_F(SnapshotFile, NeverReplacesAFile) {
  const auto out = dir_ / "x.dll";
  put(out, "system file");
  const auto written = write_new_file(out, kPng);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().starts_with("snapshot ")) << written.error();
  EXPECT_EQ(contents(out), "system file");
}

TEST_F(SnapshotFile, NeverWritesThroughALink) {
  put(dir_ / "target.dll", "system file");
  fs::create_directory(dir_ / "elsewhere");
  // A link at the name, one to nowhere, and a linked directory on the way;
  // each only where it really leads somewhere (Wine's do not).
  const bool file_link = test_support::make_file_symlink(dir_ / "link.png", dir_ / "target.dll") &&
                         contents(dir_ / "link.png") == "system file";
  std::error_code ec;
  // symlink_status looks at the link itself; a status that followed it would report the missing
  // target.
  const bool dangling = test_support::make_file_symlink(dir_ / "dangling.png", dir_ / "made-through-link.png") &&
                        fs::is_symlink(fs::symlink_status(dir_ / "dangling.png", ec));
  put(dir_ / "elsewhere" / "probe", "");
  const bool junction =
      test_support::make_junction(dir_ / "junction", dir_ / "elsewhere") && fs::exists(dir_ / "junction" / "probe", ec);
  // The probe has to go before the write is tried, or the is_empty check below would fail.
  fs::remove(dir_ / "elsewhere" / "probe", ec);
  if (!file_link && !dangling && !junction) GTEST_SKIP() << "no link that leads anywhere can be made here";
  if (file_link) {
    EXPECT_FALSE(write_new_file(dir_ / "link.png", kPng));
    EXPECT_EQ(contents(dir_ / "target.dll"), "system file");
  }
  if (dangling) {
    EXPECT_FALSE(write_new_file(dir_ / "dangling.png", kPng));
    // A write that followed the link would have made this file.
    EXPECT_FALSE(fs::exists(dir_ / "made-through-link.png"));
  }
  if (junction) {
    const auto refused = write_new_file(dir_ / "junction" / "deeper" / "page.png", kPng);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("reparse points are not allowed"), std::string::npos) << refused.error();
    // The folder "deeper" did not exist, so an empty target also shows that no directory was made
    // beyond the junction before the refusal.
    EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  }
}

}  // namespace
}  // namespace velmor::app
