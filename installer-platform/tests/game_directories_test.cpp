/*
 * Pins down how a user-written list of game directories is read, merged with a registered
 * directory and screened, and how a storage marker is matched to an installation. The tests call
 * the functions directly with literal text, and the refusal table runs against one fixed set of
 * protected places. Refusals are compared by their exact wording, so rewording a message means
 * changing the table too.
 */
#include "installer-platform/game_directories.hpp"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

// The profile on D: lies outside C:\Users, so the table can show that holding a protected place is
// refused as well as lying in one. The installation directory follows a looser rule: what holds it
// is refused, what lies inside it is accepted.
const ProtectedPlaces kPlaces{
    {"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData", "C:\\Users", "D:\\Users\\me"},
    "D:\\Games\\velmor"};

// The list is the user's to write: every place whose loss would be the
// machine's or another user's is refused, however it is spelled.
TEST(GameDirectories, RefusesDriveRootsProfilesSystemPlacesAndOddSpellings) {
  struct Case {
    const char* directory;
    // No value means accepted. A refusal names the place as kPlaces spells it, not as the
    // directory under test does.
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"D:\\KelanoDownload", std::nullopt},
      {"E:\\Games\\KelanoDownload", std::nullopt},
      {"D:\\Games\\velmor\\KelanoDownload", std::nullopt},  // inside the installation is fine
      {"C:\\", "it is a drive root"},
      {"D:", "it is not an unambiguous absolute path"},
      {"D:/", "it is a drive root"},
      {"C:\\Windows", "it lies in or holds C:\\Windows"},
      {"c:\\WINDOWS\\System32", "it lies in or holds C:\\Windows"},
      {"C:\\\\Windows\\\\Temp", "it lies in or holds C:\\Windows"},
      {"C:/Windows/Temp", "it lies in or holds C:\\Windows"},
      {"C:\\Users\\me\\Documents", "it lies in or holds C:\\Users"},
      {"C:\\Users", "it lies in or holds C:\\Users"},
      {"D:\\Users", "it lies in or holds D:\\Users\\me"},  // holds a profile
      {"C:\\ProgramData\\velmor", "it lies in or holds C:\\ProgramData"},
      {"C:\\Program Files", "it lies in or holds C:\\Program Files"},
      {"D:\\Games", "it holds the installation directory"},
      {"d:\\games\\VELMOR", "it holds the installation directory"},
      {"C:\\PROGRA~1\\velmor", "it is not an unambiguous absolute path"},
      {"D:\\Games\\..\\Users\\me", "it is not an unambiguous absolute path"},
      {"D:\\Games\\.\\x", "it is not an unambiguous absolute path"},
      {"D:\\Games\\x.", "it is not an unambiguous absolute path"},
      {"D:\\Games\\x ", "it is not an unambiguous absolute path"},
      {"D:\\Games\\x:stream", "it is not an unambiguous absolute path"},
      {"\\\\?\\C:\\Windows", "it is not an unambiguous absolute path"},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1", "it is not an unambiguous absolute path"},
      {"\\\\server\\share\\games", "it is not an unambiguous absolute path"},
      {"KelanoDownload", "it is not an unambiguous absolute path"},
      {"", "it is not an unambiguous absolute path"},
  };
  // Spelling is judged before place: \\?\C:\Windows is refused as ambiguous, not for lying in
  // C:\Windows. Case, forward slashes and doubled separators are no ambiguity, so C:/Windows/Temp
  // gets as far as the comparison with C:\Windows.
  for (const auto& c : cases) EXPECT_EQ(game_directory_refusal(c.directory, kPlaces), c.refusal) << c.directory;
}

TEST(GameDirectories, TheListIsReadStrictly) {
  // An unknown key such as "later" is tolerated, and the entries keep their order.
  EXPECT_EQ(parse_uninstall_data_list(R"({"directories":["D:\\A","E:\\B"],"later":1})").value(),
            (std::vector<std::string>{"D:\\A", "E:\\B"}));
  // A repeated key, a wrong type, a missing list, trailing text or empty input fails the whole
  // read instead of yielding a shorter list.
  for (const auto* bad : {R"({"directories":["D:\\A"],"directories":[]})", R"({"directories":"D:\\A"})",
                          R"({"directories":[1]})", R"({})", R"([])", R"({"directories":[]} x)", ""}) {
    EXPECT_FALSE(parse_uninstall_data_list(bad)) << bad;
  }
}

TEST(GameDirectories, TheMarkerNamesThisProductAndThisInstallation) {
  const auto marker = parse_storage_marker(R"({"productId":"velmor","installLocation":"D:\\Games\\Velmor\\"})");
  ASSERT_TRUE(marker) << marker.error();
  EXPECT_TRUE(marks_installation(*marker, "velmor", "d:\\games\\velmor"));
  // Case and a trailing separator do not matter, but a shared prefix is no match: velmor2 is a
  // different directory.
  EXPECT_FALSE(marks_installation(*marker, "velmor", "D:\\Games\\velmor2"));
  EXPECT_FALSE(marks_installation(*marker, "velmor-dev", "D:\\Games\\velmor"));
  EXPECT_FALSE(parse_storage_marker(R"({"productId":"velmor"})"));
}

TEST(GameDirectories, CandidatesAreTheListThenTheRegisteredOneEachOnce) {
  EXPECT_EQ(game_directory_candidates({"D:\\A", "d:\\a\\", "E:\\B", ""}, "E:\\b"),
            (std::vector<std::string>{"D:\\A", "E:\\B"}));
  EXPECT_EQ(game_directory_candidates({}, "D:\\KelanoDownload"), (std::vector<std::string>{"D:\\KelanoDownload"}));
}

}  // namespace
}  // namespace velmor::platform
