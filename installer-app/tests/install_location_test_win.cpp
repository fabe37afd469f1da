// The location probes against the drives Windows (or Wine) reports.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer-app/install_location.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

TEST(InstallLocationWin, FreeSpaceOfTheNearestExistingAncestor) {
  auto root = free_space(L"C:\\");
  ASSERT_TRUE(root) << root.error();
  EXPECT_GT(*root, 0u);
  auto missing = free_space(L"C:\\NoSuchDir\\Sub");
  ASSERT_TRUE(missing) << missing.error();
  // Other processes may write meanwhile; the volume is what matters.
  const auto difference = *root > *missing ? *root - *missing : *missing - *root;
  EXPECT_LT(difference, 64u * 1024 * 1024);

  // A drive letter nobody has mapped has no existing ancestor at all.
  wchar_t letter = 0;
  const DWORD used = GetLogicalDrives();
  for (wchar_t c = L'P'; c <= L'Y' && letter == 0; ++c) {
    if ((used & (1u << (c - L'A'))) == 0) letter = c;
  }
  ASSERT_NE(letter, 0);
  const std::wstring unmapped = std::wstring(1, letter) + L":\\Velmor";
  EXPECT_EQ(free_space(unmapped).error(), "install path has no existing ancestor");
  EXPECT_EQ(drive_kind(unmapped), DriveKind::Unknown);
}

TEST(InstallLocationWin, DefaultLocationFromTheFixedDrives) {
  const auto config = presentation::load_active_configuration().value();
  auto location = system_default_install_location(config);
  ASSERT_TRUE(location) << location.error();
  // Whichever drive wins, the path below its root is Program Files'.
  EXPECT_TRUE(location->ends_with(":\\Program Files\\" + config.installer.install_directory_name)) << *location;
}

}  // namespace
}  // namespace velmor::app
