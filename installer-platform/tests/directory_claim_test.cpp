// What an installation does with the directory it was given, from what is
// there: the leftovers of a killed run are ours, anything else refuses.
#include "installer-platform/directory_claim.hpp"

#include <gtest/gtest.h>

#include "installer-presentation/environments.hpp"

namespace velmor::platform {
namespace {

using Kind = DirectorySurvey::Kind;
using Claim = DirectoryClaim;

TEST(DirectoryClaim, FromWhatIsThere) {
  const auto configuration = presentation::load_active_configuration().value();
  const auto& installer = configuration.installer;
  bundle::PayloadManifest manifest;
  manifest.receipt_file_name = installer.receipt_file_name;
  manifest.files = {{installer.application_executable, 1, {}},
                    {"Uninstall.exe", 1, {}},
                    {"bin/core.dll", 1, {}},
                    {"default\\app.ico", 1, {}}};
  const std::string receipt = installer.receipt_file_name;
  const std::string foreign = "installation directory D:\\Games\\velmor already holds files of another program (";
  struct Case {
    const char* name;
    DirectorySurvey survey;
    Claim claim;
    std::string refusal;
    std::vector<std::string> unaccounted = {};
  } cases[] = {
      {"nothing there", {Kind::Missing, false, {}}, Claim::Make, ""},
      {"an empty folder", {Kind::Directory, false, {}}, Claim::Repermission, ""},
      {"a killed run's leftovers",
       {Kind::Directory,
        false,
        {"VELMOR.EXE", "bin", "Default", "state.channel.dat.pending", receipt + ".pending", "Uninstall.exe.4242.old",
         "logs", "uninstall-data-directories.json", "state.install.json", "state.seo.dat"}},
       Claim::Repermission,
       ""},
      {"the receipt among others' files",
       {Kind::Directory, false, {"saves", receipt, "Game.exe", "velmor.exe"}},
       Claim::Repermission,
       "",
       {"Game.exe", "saves"}},
      {"registered, whatever it holds",
       {Kind::Directory, true, {"saves", "Game.exe"}},
       Claim::Repermission,
       "",
       {"Game.exe", "saves"}},
      {"registered but a link now",
       {Kind::Link, true, {}},
       Claim::Refuse,
       "installation directory D:\\Games\\velmor is a link; choose a real folder"},
      {"a file", {Kind::Other, false, {}}, Claim::Refuse, "installation directory D:\\Games\\velmor is not a folder"},
      {"another program's folder",
       {Kind::Directory, false, {"velmor.exe", "Game.exe", "saves", "bin"}},
       Claim::Refuse,
       foreign + "Game.exe, saves); choose an empty folder or a new one"},
      {"many foreign names, three shown",
       {Kind::Directory, false, {"d", "c", "b", "a"}},
       Claim::Refuse,
       foreign + "a, b, c, …); choose an empty folder or a new one"},
      // Only a top-level payload file is an image placement moves aside.
      {"not a replaced image",
       {Kind::Directory, false, {"bin.7.old", "velmor.exe.old", "velmor.exe.7a.old", "velmor.exe.7.older"}},
       Claim::Refuse,
       foreign + "bin.7.old, velmor.exe.7.older, velmor.exe.7a.old, …); choose an empty folder or a new one"},
      {"a pending receipt alone is not the receipt",
       {Kind::Directory, false, {receipt + ".pending", "other.txt"}},
       Claim::Refuse,
       foreign + "other.txt); choose an empty folder or a new one"},
  };
  for (const auto& c : cases) {
    const auto decided = decide_directory_claim(c.survey, "D:\\Games\\velmor", manifest, installer);
    EXPECT_EQ(decided.claim, c.claim) << c.name;
    EXPECT_EQ(decided.refusal, c.refusal) << c.name;
    EXPECT_EQ(decided.unaccounted, c.unaccounted) << c.name;
  }
}

}  // namespace
}  // namespace velmor::platform
