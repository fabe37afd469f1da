#include "installer-base/held_directory.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::base {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;

class HeldDirectoryTest : public ::testing::Test {
 protected:
  test_support::TempDirectory temp_{"held"};
  const fs::path root_ = temp_.path() / "made" / "install";
};

// Every operation a placement needs, relative to the held root; the
// missing ancestors of the root are made too.
TEST_F(HeldDirectoryTest, MakesWritesReadsRenamesAndRemovesBelowTheRoot) {
  auto held = HeldDirectory::open(root_);
  ASSERT_TRUE(held) << held.error();
  ASSERT_TRUE(held->directory("bin/数据", true).value());
  {
    auto file = held->create_file("bin/数据/a.dll", true);
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write(std::span(reinterpret_cast<const std::uint8_t*>("abc"), 3)));
    ASSERT_TRUE(file->flush_and_close());
  }
  EXPECT_FALSE(held->create_file("bin/数据/a.dll", true));  // new only
  EXPECT_EQ(held->status("bin/数据/a.dll")->kind, FileKind::RegularFile);
  EXPECT_EQ(held->status("bin/数据/a.dll")->size, 3u);
  EXPECT_EQ(held->status("bin/none/x")->kind, FileKind::Missing);
#ifdef _WIN32
  EXPECT_EQ(held->status("BIN")->kind, FileKind::Directory);  // names ignore case there
#endif

  ASSERT_TRUE(held->replace_file("state.dat", "state.dat.pending", "one"));
  ASSERT_TRUE(held->replace_file("state.dat", "state.dat.pending", "two"));
  EXPECT_EQ(read_all(root_ / "state.dat"), "two");
  EXPECT_FALSE(fs::exists(root_ / "state.dat.pending"));

  auto names = held->names();
  ASSERT_TRUE(names) << names.error();
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"bin", "state.dat"}));

  EXPECT_TRUE(held->remove_file("bin/数据/a.dll").value());
  EXPECT_FALSE(held->remove_file("bin/数据/a.dll").value());  // already gone
  EXPECT_FALSE(held->remove_file("bin").has_value());         // a directory is not a file
  EXPECT_FALSE(held->remove_empty_directory("bin").value());  // not empty
  EXPECT_TRUE(held->remove_empty_directory("bin/数据").value());
  EXPECT_TRUE(held->remove_empty_directory("bin").value());
  EXPECT_FALSE(fs::exists(root_ / "bin"));
}

// Paths that could leave the root are refused before anything is opened.
TEST_F(HeldDirectoryTest, RefusesPathsThatAreNotPlainRelativeNames) {
  auto held = HeldDirectory::open(root_).value();
  for (const auto* bad : {"../x", "a/../../x", "./x", "a//b", "C:x", "a/", "/x"}) {
    EXPECT_FALSE(held.status(bad)) << bad;
    EXPECT_FALSE(held.create_file(bad, true)) << bad;
  }
  EXPECT_FALSE(fs::exists(temp_.path() / "made" / "x"));
}

// A link below the root is refused by every operation, and what it leads to
// is left as it was.
TEST_F(HeldDirectoryTest, NeverFollowsALinkBelowTheRoot) {
  write_text(temp_.path() / "outside" / "victim.txt", "not ours");
  auto held = HeldDirectory::open(root_).value();
  if (!test_support::make_junction(root_ / "linked", temp_.path() / "outside")) GTEST_SKIP() << "no links here";
  EXPECT_EQ(held.status("linked")->kind, FileKind::Link);
  EXPECT_EQ(held.directory("linked", true).error(), link_refused_text(root_ / "linked"));
  EXPECT_FALSE(held.create_file("linked/victim.txt", false));
  EXPECT_FALSE(held.open_input("linked/victim.txt"));
  EXPECT_FALSE(held.remove_file("linked/victim.txt"));
  EXPECT_FALSE(held.remove_empty_directory("linked"));
  EXPECT_EQ(read_all(temp_.path() / "outside" / "victim.txt"), "not ours");
  if (!test_support::make_file_symlink(root_ / "file-link.txt", temp_.path() / "outside" / "victim.txt")) {
    GTEST_SKIP() << "no symbolic link to a file is made here: that case is unchecked";
  }
  const auto written = held.create_file("file-link.txt", false);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, OpenFailure::Link);
  EXPECT_FALSE(held.open_input("file-link.txt"));
  EXPECT_EQ(read_all(temp_.path() / "outside" / "victim.txt"), "not ours");
}

#ifdef _WIN32
// Held without delete sharing: nobody can rename the root (or a directory
// reached below it) away to put a link in its place.
TEST_F(HeldDirectoryTest, TheHeldDirectoriesCannotBeRenamedAway) {
  auto held = HeldDirectory::open(root_).value();
  ASSERT_TRUE(held.directory("bin", true).value());
  EXPECT_FALSE(MoveFileExW(root_.c_str(), (temp_.path() / "moved").c_str(), 0));
  EXPECT_FALSE(MoveFileExW((root_ / "bin").c_str(), (root_ / "moved").c_str(), 0));
  EXPECT_TRUE(fs::exists(root_ / "bin"));
}
#endif

// A tree with held directories inside and links to outside goes whole; what
// the links point to stays.
TEST_F(HeldDirectoryTest, RemovesATreeWithoutFollowingItsLinks) {
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside / "deep");
  write_text(outside / "deep" / "kept.txt", "kept");
  auto held = HeldDirectory::open(root_).value();
  ASSERT_TRUE(held.directory("logs/old", true).value());
  write_text(root_ / "logs" / "old" / "a.log", "a");
  const bool linked = test_support::make_junction(root_ / "logs" / "elsewhere", outside) &&
                      test_support::make_file_symlink(root_ / "logs" / "file", outside / "deep" / "kept.txt");
  ASSERT_TRUE(held.remove_tree("logs"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "logs")));
  EXPECT_EQ(read_all(outside / "deep" / "kept.txt"), "kept");
  if (!linked) GTEST_SKIP() << "links cannot be made here";
  // Gone already, and a name reaching out of the tree is refused.
  EXPECT_TRUE(held.remove_tree("logs"));
  EXPECT_FALSE(held.remove_tree("../outside"));
  EXPECT_TRUE(fs::exists(outside / "deep"));
}

TEST_F(HeldDirectoryTest, OpenExistingFindsNothingWhereNothingIs) {
  EXPECT_FALSE(HeldDirectory::open_existing(root_).value());
  write_text(temp_.path() / "file", "x");
  EXPECT_FALSE(HeldDirectory::open_existing(temp_.path() / "file"));
  EXPECT_FALSE(HeldDirectory::open(temp_.path() / "file"));
}

}  // namespace
}  // namespace velmor::base
