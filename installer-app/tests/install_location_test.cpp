#include "installer-app/install_location.hpp"

#include <gtest/gtest.h>

#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

const char* const kProgramFiles = "C:\\Program Files";
const char* const kWindows = "C:\\Windows";

std::string chosen(const std::vector<DriveCandidate>& drives) {
  auto r = default_install_location(drives, kProgramFiles, kWindows, "Velmor");
  return r ? *r : r.error();
}

TEST(InstallLocation, DefaultDriveChoice) {
  const DriveCandidate c_ssd{"C:\\", "", 500, 0};
  EXPECT_EQ(chosen({c_ssd}), "C:\\Program Files\\Velmor");
  EXPECT_EQ(chosen({}), "C:\\Program Files\\Velmor");
  // Not the system drive beats everything else, even a seek penalty.
  EXPECT_EQ(chosen({c_ssd, {"D:\\", "Games", 10, 2}}), "D:\\Program Files\\Velmor");
  // Seek penalty class before labels and free space.
  EXPECT_EQ(chosen({{"D:\\", "游戏", 900, 2}, {"E:\\", "", 10, 0}}), "E:\\Program Files\\Velmor");
  // A game label before free space; the full lower case finds GAME.
  EXPECT_EQ(chosen({{"D:\\", "Data", 900, 0}, {"E:\\", "游戏盘", 10, 0}}), "E:\\Program Files\\Velmor");
  EXPECT_EQ(chosen({{"D:\\", "Data", 900, 0}, {"E:\\", "MY GAMES", 10, 0}}), "E:\\Program Files\\Velmor");
  // More free space, then the smaller root.
  EXPECT_EQ(chosen({{"D:\\", "", 10, 1}, {"E:\\", "", 11, 1}}), "E:\\Program Files\\Velmor");
  EXPECT_EQ(chosen({{"e:\\", "", 10, 1}, {"D:\\", "", 10, 1}}), "D:\\Program Files\\Velmor");
  // The system drive is recognised case-insensitively.
  EXPECT_EQ(chosen({{"c:\\", "", 900, 0}, {"D:\\", "", 1, 2}}), "D:\\Program Files\\Velmor");
  EXPECT_EQ(default_install_location({{"D:\\", "", 1, 0}}, "Program Files", kWindows, "Velmor").error(),
            "Program Files is outside its volume root");
}

TEST(InstallLocation, GameDownloadDirectory) {
  auto config = presentation::load_active_configuration().value();
  EXPECT_EQ(game_download_directory("C:\\Program Files\\Velmor", config).value(), "C:\\Velmor\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\Velmor", config).value(), "D:\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\velmor\\sub", config).value(), "D:\\Velmor\\KelanoDownload");
  EXPECT_EQ(game_download_directory("D:\\", config).value(), "D:\\KelanoDownload");
}

TEST(InstallLocation, AcceptableDirectories) {
  for (const char* ok : {"C:\\Program Files\\Velmor", "D:\\Velmor\\", "\\\\server\\share\\Velmor", "\\\\?\\D:\\Velmor"}) {
    EXPECT_TRUE(is_acceptable_install_directory(ok)) << ok;
  }
  for (const char* bad : {"C:\\", "C:", "Velmor", "\\Velmor", "C:Velmor", "C:\\a\\..", "\\\\server\\share", ""}) {
    EXPECT_FALSE(is_acceptable_install_directory(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmor::app
