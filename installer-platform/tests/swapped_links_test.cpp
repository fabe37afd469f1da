// What another process can do between the installer's check of a path and
// its use of it: swap the installation directory, a subdirectory or an
// obsolete file's directory for a link to somewhere else. Whatever it swaps,
// nothing outside the installation is touched.
#include <gtest/gtest.h>

#include <deque>

#include "installer-base/file_system.hpp"
#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-platform/placement.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;

bundle::PayloadFile payload_file(const std::string& path, const std::string& content) {
  return {path, content.size(), base::to_hex(base::sha256(content))};
}

class SwappedLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install_);
    fs::create_directories(outside_);
    write_text(outside_ / "victim.dll", "not the installer's");
    hooks_ = default_placement_hooks();
    hooks_.log = [this](std::string_view line) { log_.emplace_back(line); };
  }

  // Renames `directory` away and puts a link to the outside directory in its
  // place; false where links cannot be made here.
  bool swap_for_link(const fs::path& directory) {
    std::error_code ec;
    fs::rename(directory, fs::path(directory.native() + base::utf8_to_os(".moved")), ec);
    if (ec) return false;  // held: the system refuses (Windows)
    return test_support::make_junction(directory, outside_);
  }

  // Writes `content` to `path` through a placement, as an extraction does.
  std::string place(PlacementTarget& target, const std::string& path, const std::string& content) {
    const auto file = payload_file(path, content);
    auto destination = target.prepare(file);
    if (!destination) return destination.error();
    if (*destination) {
      auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
      if (auto s = (*destination)->write(bytes); !s) return s.error();
      if (auto s = target.commit(file, std::move(*destination)); !s) return s.error();
    }
    if (auto s = target.finish(); !s) return s.error();
    return "ok";
  }

  test_support::TempDirectory temp_{"swapped"};
  const fs::path install_ = temp_.path() / "install";
  const fs::path outside_ = temp_.path() / "outside";
  PlacementHooks hooks_;
  std::vector<std::string> log_;
};

// The obsolete file's directory becomes a link after the file was checked:
// the removal does not follow it to the outside file of the same name.
TEST_F(SwappedLinksTest, ObsoleteRemovalNeverFollowsASwappedDirectory) {
  write_text(install_ / "plugins" / "victim.dll", "obsolete");
  const auto root = base::HeldDirectory::open(install_).value();
  InstallReceipt previous;
  previous.manifest.files = {payload_file("plugins/victim.dll", "obsolete")};
  bool swapped = false;
  remove_obsolete_files(root, {}, previous, hooks_.log, [&](std::string_view) {
    // The directory is held already: on Windows the rename is refused.
    swapped = swap_for_link(install_ / "plugins");
  });
  EXPECT_EQ(read_all(outside_ / "victim.dll"), "not the installer's");
  if (swapped) {
    EXPECT_TRUE(fs::exists(install_ / "plugins"));  // the link itself is left alone
  }
}

// A subdirectory that is a link before the removal starts is never entered.
TEST_F(SwappedLinksTest, ObsoleteRemovalRefusesALinkedDirectory) {
  if (!test_support::make_junction(install_ / "plugins", outside_)) GTEST_SKIP() << "no links here";
  const auto root = base::HeldDirectory::open(install_).value();
  InstallReceipt previous;
  previous.manifest.files = {payload_file("plugins/victim.dll", "obsolete")};
  remove_obsolete_files(root, {}, previous, hooks_.log);
  EXPECT_EQ(read_all(outside_ / "victim.dll"), "not the installer's");
  EXPECT_TRUE(fs::exists(outside_));
}

// A placed file's directory becomes a link between the check of the file and
// its open: the write goes where the check looked, or fails, never outside.
TEST_F(SwappedLinksTest, PlacementNeverWritesThroughASwappedDirectory) {
  write_text(install_ / "plugins" / "victim.dll", "old version");
  const auto root = base::HeldDirectory::open(install_).value();
  bool swapped = false;
  hooks_.checked = [&](std::string_view) { swapped = swap_for_link(install_ / "plugins"); };
  PlacementTarget target(root, hooks_);
  const auto placed = place(target, "plugins/victim.dll", "new version");
  EXPECT_EQ(read_all(outside_ / "victim.dll"), "not the installer's") << placed;
  if (!swapped) {
    EXPECT_EQ(placed, "ok");
  }
}

// The installation directory itself is swapped for a link once the
// installer holds it: what it writes stays in the directory it holds.
TEST_F(SwappedLinksTest, PlacementStaysInTheHeldRootWhenTheRootIsSwapped) {
  const auto root = base::HeldDirectory::open(install_).value();
  bool swapped = false;
  hooks_.checked = [&](std::string_view) { swapped = swap_for_link(install_); };
  PlacementTarget target(root, hooks_);
  EXPECT_EQ(place(target, "victim.dll", "the client's library"), "ok");
  EXPECT_EQ(read_all(outside_ / "victim.dll"), "not the installer's");
  const auto held = swapped ? fs::path(install_.native() + base::utf8_to_os(".moved")) : install_;
  EXPECT_EQ(read_all(held / "victim.dll"), "the client's library");
}

// A link in place of a directory on the way is refused at once, with the
// link's path, and nothing is made through it.
TEST_F(SwappedLinksTest, PlacementRefusesALinkOnTheWay) {
  if (!test_support::make_junction(install_ / "bin", outside_)) GTEST_SKIP() << "no links here";
  const auto root = base::HeldDirectory::open(install_).value();
  PlacementTarget target(root, hooks_);
  EXPECT_EQ(place(target, "bin/sub/victim.dll", "x"), base::link_refused_text(install_ / "bin"));
  EXPECT_FALSE(fs::exists(outside_ / "sub"));
}

// The installation directory given as a link is refused, not followed.
TEST_F(SwappedLinksTest, ARootThatIsALinkIsRefused) {
  const auto linked = temp_.path() / "linked";
  if (!test_support::make_junction(linked, outside_)) GTEST_SKIP() << "no links here";
  const auto held = base::HeldDirectory::open(linked);
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error(), base::link_refused_text(linked));
}

}  // namespace
}  // namespace velmor::platform
