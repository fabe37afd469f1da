/*
 * Checks where the installer proposes to install and which source of that answer wins. One group
 * feeds made-up drives to default_install_location and reads back the resulting path; another runs
 * choose_install_location with a fake registry, default and log. The second also follows
 * InstallerOptions, which goes in with the command line's choices and comes out completed. The
 * last test covers how a directory is displayed.
 */
#include "installer-app/install_location.hpp"

#include <gtest/gtest.h>

#include "installer-base/os_string.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

// Both paths lie on C:, which makes C: the system drive for the calls through chosen. The part of
// this path below its root reappears on the drive that wins, as in D:\Program Files\Velmor.
const char* const kProgramFiles = "C:\\Program Files";
const char* const kWindows = "C:\\Windows";

// An error comes back as plain text in place of the path, so an unexpected failure shows up in the
// comparison.
std::string chosen(const std::vector<DriveCandidate>& drives) {
  auto r = default_install_location(drives, kProgramFiles, kWindows, "Velmor");
  return r ? *r : r.error();
}

TEST(InstallLocation, DefaultDriveChoice) {
  const DriveCandidate c_ssd{"C:\\", "", 500, SeekPenalty::None};
  EXPECT_EQ(chosen({c_ssd}), "C:\\Program Files\\Velmor");
  EXPECT_EQ(chosen({}), "C:\\Program Files\\Velmor");
  // Not the system drive beats everything else, even a seek penalty.
  EXPECT_EQ(chosen({c_ssd, {"D:\\", "Games", 10, SeekPenalty::Incurred}}), "D:\\Program Files\\Velmor");
  // Seek penalty class before labels and free space.
  EXPECT_EQ(chosen({{"D:\\", "游戏", 900, SeekPenalty::Incurred}, {"E:\\", "", 10, SeekPenalty::None}}),
            "E:\\Program Files\\Velmor");
  // A game label before free space; the full lower case finds GAME.
  EXPECT_EQ(chosen({{"D:\\", "Data", 900, SeekPenalty::None}, {"E:\\", "游戏盘", 10, SeekPenalty::None}}),
            "E:\\Program Files\\Velmor");
  // The label only matches once it is lowered: "MY GAMES" becomes "my games", which contains
  // "game". That outweighs 10 against 900 of free space.
  EXPECT_EQ(chosen({{"D:\\", "Data", 900, SeekPenalty::None}, {"E:\\", "MY GAMES", 10, SeekPenalty::None}}),
            "E:\\Program Files\\Velmor");
  // More free space, then the smaller root.
  EXPECT_EQ(chosen({{"D:\\", "", 10, SeekPenalty::Unknown}, {"E:\\", "", 11, SeekPenalty::Unknown}}),
            "E:\\Program Files\\Velmor");
  // Free space and seek penalty tie, so the root decides, and D: wins although it is listed
  // second.
  EXPECT_EQ(chosen({{"e:\\", "", 10, SeekPenalty::Unknown}, {"D:\\", "", 10, SeekPenalty::Unknown}}),
            "D:\\Program Files\\Velmor");
  // The system drive is recognised case-insensitively.
  EXPECT_EQ(chosen({{"c:\\", "", 900, SeekPenalty::None}, {"D:\\", "", 1, SeekPenalty::Incurred}}),
            "D:\\Program Files\\Velmor");
  // A relative Program Files has no root to cut off, so there is no tail to put on the chosen
  // drive; the drive itself is fine.
  EXPECT_EQ(default_install_location({{"D:\\", "", 1, SeekPenalty::None}}, "Program Files", kWindows, "Velmor").error(),
            "Program Files is outside its volume root");
}

// The lambdas made by sources() keep a pointer to this object, so it must outlive them and stay
// where it is while they are in use.
struct Recorded {
  base::Result<platform::RecordedInstallChoices> choices = platform::RecordedInstallChoices{};
  std::vector<std::string> log;
  int default_calls = 0;

  LocationSources sources() {
    LocationSources s;
    s.recorded = [this](std::string_view key) {
      // The expectation sits inside the callback, so every lookup made through it checks the
      // uninstall key.
      EXPECT_EQ(key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor");
      return choices;
    };
    s.default_location = [this](const presentation::ApplicationConfiguration&) -> base::Result<std::string> {
      ++default_calls;
      return std::string("D:\\Program Files\\Velmor");
    };
    s.log = [this](std::string_view line) { log.emplace_back(line); };
    return s;
  }
};

std::string chosen_directory(Recorded& recorded, InstallerOptions& options) {
  auto config = presentation::load_active_configuration().value();
  auto r = choose_install_location(config, options, recorded.sources());
  if (!r) return "error: " + r.error();
  // The chosen directory must also be written back into the options, not just returned.
  EXPECT_EQ(options.install_directory, *r);
  return base::os_to_utf8_lossy(r->native());
}

TEST(InstallLocation, ChoiceOrder) {
  Recorded registered;
  registered.choices = platform::RecordedInstallChoices{"E:\\Games\\Velmor", TriState::No, TriState::Yes};

  InstallerOptions given;
  given.install_directory = base::utf8_to_os("F:\\Velmor");
  given.startup = TriState::Yes;
  EXPECT_EQ(chosen_directory(registered, given), "F:\\Velmor");
  EXPECT_EQ(given.startup, TriState::Yes);  // the command line wins
  // The merge goes field by field: the command line left the shortcut Unset, so the registered Yes
  // fills it although the directory and startup came from the command line.
  EXPECT_EQ(given.desktop_shortcut, TriState::Yes);

  InstallerOptions none;
  EXPECT_EQ(chosen_directory(registered, none), "E:\\Games\\Velmor");
  EXPECT_EQ(none.startup, TriState::No);
  // This covers both calls above: a given or a registered directory means the default is not even
  // computed.
  EXPECT_EQ(registered.default_calls, 0);

  Recorded fresh;
  InstallerOptions first;
  EXPECT_EQ(chosen_directory(fresh, first), "D:\\Program Files\\Velmor");
  EXPECT_EQ(fresh.default_calls, 1);
  EXPECT_EQ(first.startup, TriState::Unset);
  EXPECT_TRUE(fresh.log.empty());
}

TEST(InstallLocation, UnreadableRegistryIsLoggedAndIgnored) {
  Recorded broken;
  broken.choices = base::fail("registered install location is not an absolute directory: C:\\a\\..\\b");
  InstallerOptions options;
  EXPECT_EQ(chosen_directory(broken, options), "D:\\Program Files\\Velmor");
  EXPECT_EQ(options.startup, TriState::Unset);
  EXPECT_EQ(options.desktop_shortcut, TriState::Unset);
  // The failure is logged once and drops the recorded choices as a whole, so startup and shortcut
  // stay Unset as well.
  EXPECT_EQ(broken.log, std::vector<std::string>{"recorded install choices ignored: registered install location is not "
                                                 "an absolute directory: C:\\a\\..\\b"});

  Recorded failing;
  InstallerOptions fresh;
  auto config = presentation::load_active_configuration().value();
  auto sources = failing.sources();
  // Only the default is replaced. The registry still answers with nothing recorded, so the choice
  // reaches the default, and its failure is returned because no further source is left.
  sources.default_location = [](const presentation::ApplicationConfiguration&) -> base::Result<std::string> {
    return base::fail("Program Files is outside its volume root");
  };
  EXPECT_EQ(choose_install_location(config, fresh, sources).error(), "Program Files is outside its volume root");
}

// The pages show a folder with its separator after it, never a second one.
TEST(InstallLocation, DisplayedDirectoryEndsWithOneSeparator) {
  EXPECT_EQ(displayed_directory("D:\\Velmor"), "D:\\Velmor\\");
  EXPECT_EQ(displayed_directory("D:\\Velmor\\"), "D:\\Velmor\\");
  // A forward slash already counts as a separator and is kept as it is, not turned into a
  // backslash.
  EXPECT_EQ(displayed_directory("D:\\Velmor/"), "D:\\Velmor/");
  EXPECT_EQ(displayed_directory(""), "\\");
}

}  // namespace
}  // namespace velmor::app
