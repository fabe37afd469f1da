/*
 * Pins down the path rules for install directories with tables of accepted and refused Windows
 * paths, and the download directory derived from them.
 */
#include "installer-platform/install_directory.hpp"

#include <gtest/gtest.h>

#include "installer-presentation/environments.hpp"

namespace velmor::platform {
namespace {

// In these cases only the drive carries over: a target two levels deep gives
// \Velmor\KelanoDownload, while the root or a target directly below it gives \KelanoDownload. A
// relative path has no drive and gives no value.
TEST(InstallDirectory, GameDownloadDirectory) {
  auto config = presentation::load_active_configuration().value();
  EXPECT_EQ(game_download_directory("C:\\Program Files\\Velmor", config).value(), "C:\\Velmor\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\Velmor", config).value(), "D:\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\velmor\\sub", config).value(), "D:\\Velmor\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\", config).value(), "D:\\KelanoDownload");
  EXPECT_FALSE(game_download_directory("Velmor", config).has_value());
}

// A bare drive or share is refused because the directory needs a name of its own, and "C:\a\.."
// leads back to the root.
TEST(InstallDirectory, AcceptableDirectories) {
  for (const char* ok :
       {"C:\\Program Files\\Velmor", "D:\\Velmor\\", "\\\\server\\share\\Velmor", "\\\\?\\D:\\Velmor"}) {
    EXPECT_TRUE(is_acceptable_install_directory(ok)) << ok;
  }
  for (const char* bad : {"C:\\", "C:", "Velmor", "\\Velmor", "C:Velmor", "C:\\a\\..", "\\\\server\\share", ""}) {
    EXPECT_FALSE(is_acceptable_install_directory(bad)) << bad;
  }
  EXPECT_EQ(unacceptable_install_directory_text("C:"), "安装目录必须是带有目录名的绝对路径：C:");
}

// Here a drive root passes, unlike above.
TEST(InstallDirectory, UnambiguousPaths) {
  for (const char* ok :
       {"C:\\Program Files\\Velmor", "D:\\", "D:\\a\\b\\", "\\\\server\\share\\Velmor", "C:\\游戏\\.hidden"}) {
    EXPECT_TRUE(is_unambiguous_absolute_path(ok)) << ok;
  }
  for (const char* bad : {"Velmor", "C:Velmor", "C:\\a\\.\\b", "C:\\a\\..\\b", "C:\\Velmor ", "C:\\Velmor.\\x",
                          "C:\\a\\b:stream", "\\Velmor"}) {
    EXPECT_FALSE(is_unambiguous_absolute_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmor::platform
