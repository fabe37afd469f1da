#include "installer-app/windows_version.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "installer-windows-ui/desktop_shell.hpp"

namespace velmor::app {
namespace {

TEST(WindowsVersion, ParsingAndNames) {
  EXPECT_EQ(windows_version_name(parse_current_version("6.3").value()), "8.1");
  EXPECT_EQ(windows_version_name({6, 1}), "7");
  EXPECT_EQ(windows_version_name({6, 0}), "Vista");
  // A pair with no product name comes back as plain major.minor.
  EXPECT_EQ(windows_version_name({6, 4}), "6.4");
  EXPECT_EQ(windows_version_name({5, 1}), "5.1");
  EXPECT_EQ(parse_current_version("+10.+0").value().major, 10u);
  // Exactly two numbers are required; a plus needs digits after it, and 99999999999 exceeds 32
  // bits.
  for (const char* bad : {"10", "", ".", "+.1", "6.", "6.1.2", "6.x", " 6.1", "-6.1", "99999999999.0"}) {
    EXPECT_FALSE(parse_current_version(bad)) << bad;
  }
  EXPECT_EQ(website_host("https://www.velmor.com/"), "www.velmor.com");
  EXPECT_EQ(version_refusal_text({6, 1}, "www.velmor.com"),
            "当前系统为 Windows 7，新版 维尔莫需要 Windows 10 或更高版本。\n\n是否前往 www.velmor.com "
            "下载适用于当前系统的旧版本？");
}

VersionKeyValue dword(std::uint32_t value, std::size_t size = 4) {
  VersionKeyValue v{kRegDword, std::vector<std::uint8_t>(size, 0)};
  std::memcpy(v.bytes.data(), &value, std::min<std::size_t>(size, 4));
  return v;
}

VersionKeyValue text(std::u16string value) {
  value.push_back(u'\0');
  VersionKeyValue v{kRegSz, std::vector<std::uint8_t>(value.size() * 2)};
  std::memcpy(v.bytes.data(), value.data(), v.bytes.size());
  return v;
}

using Key = std::map<std::string, VersionKeyValue>;

VersionKeyReader reader(const Key& key) {
  return [&key](std::string_view name) -> std::optional<VersionKeyValue> {
    const auto found = key.find(std::string(name));
    if (found == key.end()) return std::nullopt;
    return found->second;
  };
}

// Only a 4-byte REG_DWORD counts; a missing or malformed minor is 0; without
// a major, CurrentVersion decides.
TEST(WindowsVersion, ReadFromTheKey) {
  const std::string none = "none";
  const struct {
    Key key;
    std::string version;
  } cases[] = {
      {{{"CurrentMajorVersionNumber", dword(6)}, {"CurrentMinorVersionNumber", dword(1)}}, "6.1"},
      {{{"CurrentMajorVersionNumber", dword(10)}}, "10.0"},
      {{{"CurrentMajorVersionNumber", dword(6)}, {"CurrentMinorVersionNumber", dword(3, 8)}}, "6.0"},
      {{{"CurrentMajorVersionNumber", dword(6)}, {"CurrentMinorVersionNumber", text(u"3")}}, "6.0"},
      {{{"CurrentMajorVersionNumber", dword(10, 8)}, {"CurrentVersion", text(u"6.3")}}, "6.3"},
      {{{"CurrentMajorVersionNumber", dword(10, 2)}, {"CurrentVersion", text(u"6.3")}}, "6.3"},
      {{{"CurrentMajorVersionNumber", text(u"10")}, {"CurrentVersion", text(u"6.1")}}, "6.1"},
      {{{"CurrentVersion", text(u"10.0")}}, "10.0"},
      {{{"CurrentVersion", text(u"6")}}, none},
      {{{"CurrentVersion", dword(6)}}, none},
      {{}, none},
  };
  for (const auto& k : cases) {
    const auto version = windows_version_from(reader(k.key));
    const auto shown = version ? std::to_string(version->major) + "." + std::to_string(version->minor) : none;
    EXPECT_EQ(shown, k.version) << k.key.size() << " values, expected " << k.version;
  }
  EXPECT_EQ(os_version_text_from(reader({{"CurrentMajorVersionNumber", dword(10)},
                                         {"CurrentMinorVersionNumber", dword(0)},
                                         {"CurrentBuildNumber", text(u"19045")}})),
            "10.0.19045");
  EXPECT_EQ(os_version_text_from(reader({{"CurrentMajorVersionNumber", dword(10)},
                                         {"CurrentMinorVersionNumber", dword(0, 8)},
                                         {"CurrentBuildNumber", text(u"19045")}})),
            "unknown");
}

class RecordingShell final : public ui::DesktopShell {
 public:
  base::Status reach() override { return {}; }
  base::Status open(const ui::ShellTarget& target) override {
    opened.push_back(target);
    return result;
  }
  std::vector<ui::ShellTarget> opened;
  base::Status result;
};

// Before Windows 10 the run ends whatever the answer; only Yes opens the web
// site, and only through the desktop shell.
TEST(WindowsVersion, TheGateAsksAndOpensTheSiteOnYes) {
  const std::string site = "https://www.velmor.com/";
  const struct {
    std::optional<WindowsVersion> version;
    base::Result<bool> answer;
    bool asked, refused, opened;
    Attendance attendance = Attendance::Attended;
  } cases[] = {
      {WindowsVersion{6, 1}, true, true, true, true},
      {WindowsVersion{6, 1}, true, false, true, false, Attendance::Unattended},
      {WindowsVersion{10, 0}, true, false, false, false, Attendance::Unattended},
      {WindowsVersion{6, 4}, false, true, true, false},
      {WindowsVersion{6, 1}, base::fail("MessageBoxW failed"), true, true, false},
      {WindowsVersion{10, 0}, true, false, false, false},
      {std::nullopt, true, false, false, false},
  };
  for (const auto& k : cases) {
    RecordingShell shell;
    std::vector<std::string> questions;
    const auto ask = [&](std::string_view question) -> base::Result<bool> {
      questions.emplace_back(question);
      return k.answer;
    };
    const auto open = [&](std::string_view address) { return ui::open_https_address(shell, address); };
    EXPECT_EQ(refuse_old_version(k.version, site, ask, open, k.attendance), k.refused);
    EXPECT_EQ(questions.size(), k.asked ? 1u : 0u);
    if (k.asked) {
      EXPECT_EQ(questions[0], version_refusal_text(*k.version, "www.velmor.com"));
    }
    const std::vector<ui::ShellTarget> expected =
        k.opened ? std::vector<ui::ShellTarget>{{site, {}}} : std::vector<ui::ShellTarget>{};
    EXPECT_EQ(shell.opened, expected);
  }
  // A shell that fails to open the site changes nothing: the run still ends.
  RecordingShell failing;
  failing.result = base::fail("the shell refused");
  EXPECT_TRUE(refuse_old_version(
      WindowsVersion{6, 1}, site, [](std::string_view) -> base::Result<bool> { return true; },
      [&](std::string_view address) { return ui::open_https_address(failing, address); }));
  EXPECT_EQ(failing.opened.size(), 1u);
}

}  // namespace
}  // namespace velmor::app
