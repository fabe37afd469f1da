/*
 * Checks how an install request becomes registration values, and how those become uninstall
 * registry values and shortcuts. Requests are built from the active configuration and assembled
 * into values; the later tests alter such values and compare exact messages, names and paths. Two
 * further tests cover reading a registered command line: finding its executable, and deciding
 * whether that lies in a given installation directory. The expected results are computed values,
 * and nothing here writes to the registry or creates a link.
 */
#include "installer-platform/registration.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "installer-base/os_string.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-platform/shortcuts.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::platform {
namespace {

using base::TriState;

// The manifest takes its product id, executable and receipt name from the configuration, since
// assembling refuses a manifest whose identity differs from it.
InstallRequest request_for(const std::string& directory) {
  InstallRequest r;
  r.configuration = presentation::load_active_configuration().value();
  const auto& installer = r.configuration.installer;
  r.manifest = {1,
                installer.product_id,
                "6.0.2",
                "x64",
                installer.application_executable,
                installer.receipt_file_name,
                {{installer.application_executable, 1, std::string(64, '0')}}};
  r.install_directory = base::utf8_to_os(directory);
  return r;
}

RegistrationValues values() { return assemble_registration_values(request_for("D:\\Velmor")).value(); }

TEST(Registration, AssembledValues) {
  auto v = values();
  // No channel was chosen in the request, so the value falls back to "0".
  EXPECT_EQ(v.channel, "0");
  EXPECT_EQ(v.display_name, "维尔莫");
  EXPECT_EQ(v.game_directory, "D:\\KelanoDownload");
  EXPECT_EQ(v.startup, TriState::Yes);  // the configuration's defaults
  EXPECT_EQ(v.desktop_shortcut, TriState::Yes);
  EXPECT_TRUE(validate_registration_values(v));

  // The channel decides the branding: 10001 brings another display name and icon. An explicit No
  // for startup also overrides the configured Yes.
  auto tarnix = request_for("C:\\Program Files\\Velmor");
  tarnix.choices.channel = "10001";
  tarnix.choices.token = "abc";
  tarnix.choices.startup = TriState::No;
  auto t = assemble_registration_values(tarnix).value();
  EXPECT_EQ(t.display_name, "赛洛文");
  EXPECT_EQ(t.shortcut_icon, "tarnix/app.ico");
  EXPECT_EQ(t.token, "abc");
  EXPECT_EQ(t.startup, TriState::No);

  // An in-place update leaves both settings Unset even though startup is asked for here, so
  // neither the request nor the defaults decide them.
  auto update = request_for("D:\\Velmor");
  update.choices.in_place_update = true;
  update.choices.startup = TriState::Yes;
  auto u = assemble_registration_values(update).value();
  EXPECT_EQ(u.startup, TriState::Unset);
  EXPECT_EQ(u.desktop_shortcut, TriState::Unset);

  auto relative = request_for("Velmor");
  EXPECT_EQ(assemble_registration_values(relative).error(), "安装目录必须是带有目录名的绝对路径：Velmor");
  auto foreign = request_for("D:\\Velmor");
  foreign.manifest.product_id = "other";
  EXPECT_EQ(assemble_registration_values(foreign).error(),
            "payload manifest identity does not match application configuration");
}

TEST(Registration, ValidationOrderAndLabels) {
  const std::string too_long(2049, 'a');
  // The website row holds U+0085, a control character of two bytes in UTF-8, so the check has to
  // look at characters rather than single bytes. A display name of 121 letters passes the text
  // rule and fails only as a shortcut name, while 2049 letters already fail as text.
  const std::pair<std::function<void(RegistrationValues&)>, std::string> cases[] = {
      {[&](auto& v) { v.channel = " "; }, "channel is empty, too long, or contains control characters"},
      {[&](auto& v) { v.company_name = "a\x7f"; }, "company name is empty, too long, or contains control characters"},
      {[&](auto& v) { v.display_name = too_long; }, "display name is empty, too long, or contains control characters"},
      {[&](auto& v) { v.uninstall_registry_key = ""; },
       "uninstall registry key is empty, too long, or contains control characters"},
      {[&](auto& v) { v.website = "\xc2\x85"; }, "website is empty, too long, or contains control characters"},
      {[&](auto& v) { v.shortcut_icon = "../app.ico"; }, "payload path is unsafe: ../app.ico"},
      {[&](auto& v) { v.conflict_executables.push_back("C:\\x.exe"); }, "payload path is unsafe: C:\\x.exe"},
      {[&](auto& v) { v.display_name = std::string(121, 'a'); }, "shortcut name is unsafe: " + std::string(121, 'a')},
      {[&](auto& v) { v.display_name = "a|b"; }, "shortcut name is unsafe: a|b"},
      {[&](auto& v) { v.update_executable_version = ""; },
       "update executable version is empty, too long, or contains control characters"},
      {[&](auto& v) { v.game_directory = too_long; },
       "game directory is empty, too long, or contains control characters"},
      // The first broken rule wins.
      {[&](auto& v) {
         // Website and channel are both empty; the channel is checked first, so its message is the
         // one returned.
         v.website = "";
         v.channel = "";
       },
       "channel is empty, too long, or contains control characters"},
  };
  for (const auto& [change, expected] : cases) {
    auto v = values();
    change(v);
    auto s = validate_registration_values(v);
    // Stops before error() is read from a status that holds none; the expected text tells which
    // row failed.
    ASSERT_FALSE(s) << expected;
    EXPECT_EQ(s.error(), expected);
  }
}

TEST(Registration, UninstallKeyValues) {
  auto v = values();
  v.conflict_executables = {"velmor.exe", "bin/helper.exe"};
  v.desktop_shortcut = TriState::No;
  const bundle::PayloadManifest manifest{1, "velmor", "6.0.2", "x64", "velmor.exe", "r.json", {}};
  const auto written = uninstall_key_values(v, "D:\\Velmor", manifest);
  std::vector<std::string> names;
  for (const auto& value : written) names.push_back(value.name);
  // The order is part of the expectation, and the checks below pick values by their index in this
  // list.
  EXPECT_EQ(names, (std::vector<std::string>{"ChannelName", "ConflictList", "DisplayIcon", "DisplayName",
                                             "DisplayVersion", "InstallLocation", "Publisher", "UninstallString",
                                             "QuietUninstallString", "URLInfoAbout", "DesktopShortcut"}));
  // std::get throws if the value holds another type, so each use also checks that the value is a
  // string.
  const auto text = [&](std::size_t i) { return std::get<std::string>(written[i].data); };
  // Each name is followed by a star, the last one too; an empty list therefore gives an empty
  // string, as checked further down.
  EXPECT_EQ(text(1), "velmor.exe*bin/helper.exe*");
  EXPECT_EQ(text(2), "D:\\Velmor\\velmor.exe");
  EXPECT_EQ(text(4), "6.0.2");
  // The path is quoted even without spaces in it, so that one under a directory such as Program
  // Files still reads as a single executable.
  EXPECT_EQ(text(7), "\"D:\\Velmor\\Uninstall.exe\"");
  EXPECT_EQ(text(8), "\"D:\\Velmor\\Uninstall.exe\" --silent");
  // The choice No is written as the number 0, whereas Unset writes no DesktopShortcut value at
  // all.
  EXPECT_EQ(std::get<std::uint32_t>(written[10].data), 0u);

  v.conflict_executables.clear();
  v.desktop_shortcut = TriState::Unset;
  v.update_executable_version = "3.1.0";
  // The trailing backslash must not be doubled in the joined paths. The count stays at 11 because
  // DesktopShortcut drops out and UpdateExeVersion comes in.
  const auto again = uninstall_key_values(v, "D:\\Velmor\\", manifest);
  EXPECT_EQ(std::get<std::string>(again[1].data), "");
  EXPECT_EQ(std::get<std::string>(again[2].data), "D:\\Velmor\\velmor.exe");
  EXPECT_EQ(again.back().name, "UpdateExeVersion");
  EXPECT_EQ(again.size(), 11u);
}

TEST(Registration, CommandExecutable) {
  // A quoted path runs to its closing quote, or to the end of the line if that is missing. An
  // unquoted one ends at the first white space after any leading blanks, be it a space, a tab or
  // U+3000.
  const std::pair<const char*, const char*> cases[] = {
      {"\"D:\\Velmor\\velmor.exe\" --autostart", "D:\\Velmor\\velmor.exe"},
      {"  D:\\Velmor\\velmor.exe --autostart", "D:\\Velmor\\velmor.exe"},
      {"D:\\Velmor\\velmor.exe\t-x", "D:\\Velmor\\velmor.exe"},
      {"\"C:\\Program Files\\Velmor\\velmor.exe", "C:\\Program Files\\Velmor\\velmor.exe"},
      {"D:\\游戏\\velmor.exe\xe3\x80\x80-x", "D:\\游戏\\velmor.exe"},  // ideographic space
      {"", ""},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(command_executable(line), expected) << line;
}

// Registered commands of this installation are recognised however the
// directory was spelled; a sibling with a longer name is not inside.
TEST(Registration, CommandPointsIntoTheInstallationDirectory) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"\"D:\\Velmor\\velmor.exe\" --autostart", "D:\\Velmor", true},
      {"\"d:\\velmor\\VELMOR.EXE\" --autostart", "D:\\Velmor", true},
      {"D:/Velmor/bin/velmor.exe -x", "D:\\Velmor", true},
      {"\"D:\\Velmor\\velmor.exe\"", "\\\\?\\D:\\Velmor\\", true},
      {"\"\\\\?\\D:\\Velmor\\velmor.exe\"", "D:\\Velmor\\\\", true},
      {"\"D:\\游戏\\Velmor\\velmor.exe\"", "d:\\游戏\\VELMOR", true},
      {"\"D:\\Velmor2\\velmor.exe\"", "D:\\Velmor", false},
      {"\"E:\\Velmor\\velmor.exe\"", "D:\\Velmor", false},
      {"", "D:\\Velmor", false},
      {"\"D:\\Velmor\\velmor.exe\"", "", false},
  };
  for (const auto& [line, directory, expected] : cases) {
    EXPECT_EQ(command_points_into(line, directory), expected) << line << " in " << directory;
  }
}

TEST(Registration, ShortcutLayout) {
  auto v = values();
  const auto layout = shortcut_layout(v, "D:\\Velmor", "C:\\Users\\Public\\Desktop",
                                      "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  // The display name becomes a file name here, and in the start menu a folder name as well, which
  // is why validation holds it to the shortcut name rules.
  EXPECT_EQ(layout.desktop.link, "C:\\Users\\Public\\Desktop\\维尔莫.lnk");
  EXPECT_EQ(layout.desktop.target, "D:\\Velmor\\velmor.exe");
  EXPECT_EQ(layout.desktop.icon, "D:\\Velmor\\default\\app.ico");
  EXPECT_EQ(layout.start_menu.link, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\维尔莫\\维尔莫.lnk");
  EXPECT_EQ(layout.uninstall.link, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\维尔莫\\卸载维尔莫.lnk");
  // This is the same program that the uninstall key's UninstallString names, so both ways of
  // removing the product start one executable.
  EXPECT_EQ(layout.uninstall.target, "D:\\Velmor\\Uninstall.exe");
  EXPECT_EQ(layout.uninstall.icon, "D:\\Velmor\\Unsetup.ico");
  EXPECT_EQ(layout.uninstall.description, "卸载维尔莫");
  EXPECT_EQ(layout.uninstall.working_directory, "D:\\Velmor");
}

}  // namespace
}  // namespace velmor::platform
