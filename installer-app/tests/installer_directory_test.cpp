#include "installer-app/installer_directory.hpp"

#include <gtest/gtest.h>

#include <set>

#include "installer-base/os_string.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;

std::string shown(const fs::path& path) { return base::os_to_utf8_lossy(path.native()); }

// The choice with the volume check played by the test: the directories it
// names lie on a network drive, every other one is local.
class InstallerDirectoryTest : public testing::Test {
 protected:
  base::Result<InstallerDirectory> choose() {
    return open_installer_directory(
        places_, [this](const base::PrivateDirectory& directory) -> base::Result<std::optional<std::string>> {
          if (remote_.contains(directory.path())) return "it lies on a network drive";
          return std::nullopt;
        });
  }

  test_support::TempDirectory temp_{"installer-directory"};
  InstallerDirectoryPlaces places_{temp_ / "user-temp" / "velmor-installer",
                                   temp_ / "system-temp" / "velmor-installer"};
  std::set<fs::path> remote_;
};

TEST_F(InstallerDirectoryTest, ALocalTemporaryDirectoryIsUsedAsItIs) {
  auto chosen = choose();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->directory.path(), places_.preferred);
  EXPECT_TRUE(chosen->notes.empty());
  EXPECT_FALSE(fs::exists(places_.fallback));
}

// TEMP on a share: the log and the downloads go to the system's temporary
// directory, and the log's first line says why.
TEST_F(InstallerDirectoryTest, ATemporaryDirectoryOnANetworkDriveGivesWayToTheSystemOne) {
  remote_.insert(places_.preferred);
  auto chosen = choose();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->directory.path(), places_.fallback);
  EXPECT_TRUE(fs::is_directory(places_.fallback));
  ASSERT_EQ(chosen->notes.size(), 1u);
  EXPECT_EQ(chosen->notes[0], "installer directory " + shown(places_.preferred) +
                                  " not used: it lies on a network drive; using " + shown(places_.fallback));
  ASSERT_TRUE(chosen->directory.append("installer.log", "kept\n"));
  EXPECT_EQ(test_support::read_all(places_.fallback / "installer.log"), "kept\n");
}

// Whatever keeps the preferred place from opening sends the lines to the
// fallback too; whatever was found in the fallback's place is set aside
// there by the private directory's own rules.
TEST_F(InstallerDirectoryTest, APreferredPlaceThatCannotBeOpenedGivesWayWithItsReason) {
  test_support::write_text(temp_ / "user-temp", "a file where the temporary directory should be");
  test_support::write_text(places_.fallback.parent_path() / "velmor-installer", "planted");
  auto chosen = choose();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->directory.path(), places_.fallback);
  ASSERT_EQ(chosen->notes.size(), 2u);
  EXPECT_TRUE(chosen->notes[0].starts_with("installer directory " + shown(places_.preferred) + " not used: "))
      << chosen->notes[0];
  EXPECT_TRUE(chosen->notes[0].ends_with("; using " + shown(places_.fallback))) << chosen->notes[0];
  EXPECT_EQ(chosen->notes[1], "installer directory " + shown(places_.fallback) + " set aside: it is not a directory");
  EXPECT_EQ(test_support::read_all(temp_ / "user-temp"), "a file where the temporary directory should be");

  places_.preferred.clear();
  chosen = choose();
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(chosen->directory.path(), places_.fallback);
  EXPECT_EQ(chosen->notes,
            std::vector<std::string>{"the system names no temporary directory; using " + shown(places_.fallback)});
}

TEST_F(InstallerDirectoryTest, NoLocalPlaceAtAllIsAnError) {
  remote_ = {places_.preferred, places_.fallback};
  const auto chosen = choose();
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error(), "no local installer directory: it lies on a network drive");
}

}  // namespace
}  // namespace velmor::app
