/*
 * Checks how an in-place update cleans up after earlier ones and how it decides its install
 * request. The first tests cover recognising and deleting images that were moved aside, and the
 * rule for the desktop shortcut, on every platform. The Windows-only fixture then runs
 * prepare_in_place_update against a temporary directory, with the recorded choices, the shortcut
 * probe and the log replaced by fixture fields. A test sets those fields first, calls prepare, and
 * then reads the result and the collected log.
 */
#include "installer-app/in_place_update.hpp"

#include <gtest/gtest.h>

#include "installer-base/os_string.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/replaced_image.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;
using base::TriState;

base::OsString os(std::string_view text) { return base::utf8_to_os(text); }

TEST(InPlaceUpdate, ReplacedImageNames) {
  // The accepted shape is the image name, a dot, one or more ASCII digits and ".old", with nothing
  // before or after. "Setup.exe.1.2.old" fails because "1.2" is not all digits, and
  // "Setup.exe..old" because there is no digit at all.
  const struct {
    std::string_view name;
    bool replaced;
  } cases[] = {
      {"Setup.exe.4242.old", true},
      {"Setup.exe.0.old", true},
      {"Setup.exe.old", false},
      {"Setup.exe.12a4.old", false},
      {"Setup.exe..old", false},
      {"Setup.exe.1.old.txt", false},
      {"Other.exe.1.old", false},
      {"Setup.exe.1.2.old", false},
      {"Setup.exe4242.old", false},
      {"Setup.exe.-1.old", false},
      {"Setup.exe.٣.old", false},  // a digit, but not an ASCII one
      // Windows names ignore case, beyond ASCII too, but not across forms.
      {"setup.exe.1.old", true},
      {"SETUP.EXE.1.OLD", true},
      {"Setup.exe.1.Old", true},
      {"Setup.exé.1.old", false},
  };
  for (const auto& k : cases) EXPECT_EQ(platform::is_replaced_image(os(k.name), os("Setup.exe")), k.replaced) << k.name;
  EXPECT_TRUE(platform::is_replaced_image(os("ÜBERSETZER.EXE.5.old"), os("übersetzer.exe")));
  // The name the install gives a running image it moves aside.
  EXPECT_TRUE(
      platform::is_replaced_image(os(platform::replaced_image_name("Setup.exe", 4294967295u)), os("Setup.exe")));
  // Ü and Ue are different spellings, not different cases of one letter, so the image of one
  // program is not taken for that of the other.
  EXPECT_FALSE(platform::is_replaced_image(os("Übersetzer.exe.5.old"), os("Uebersetzer.exe")));
}

// The directory mixes two names that match with several near misses, so both a missed deletion and
// one too many change the list of what is left.
TEST(InPlaceUpdate, OnlyReplacedImagesAreRemovedAndEachIsLogged) {
  test_support::TempDirectory dir("in-place-update");
  const auto& d = dir.path();
  for (auto name : {"Setup.exe", "Setup.exe.4242.old", "Setup.exe.7.old", "Setup.exe.old", "Setup.exe.12a4.old"}) {
    test_support::write_text(d / name, "x");
  }
  fs::create_directory(d / "Setup.exe.99.old");  // a directory is never deleted
  std::vector<std::string> log;
  remove_replaced_images(d / "Setup.exe", [&](std::string_view line) { log.emplace_back(line); });

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(d)) left.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Setup.exe", "Setup.exe.12a4.old", "Setup.exe.99.old", "Setup.exe.old"}));
  // The removals are logged in whatever order the files were found. Sorted as text, 4242 comes
  // before 7 because '4' is less than '7'.
  std::sort(log.begin(), log.end());
  EXPECT_EQ(log, (std::vector<std::string>{"removed replaced updater image: " + (d / "Setup.exe.4242.old").string(),
                                           "removed replaced updater image: " + (d / "Setup.exe.7.old").string()}));
}

// A recorded yes stands even when the shortcut is gone, and a recorded no gives Unset even when
// one exists. Only when nothing is recorded does the shortcut's presence decide: present gives
// Yes, absent gives Unset.
TEST(InPlaceUpdate, DesktopShortcutRule) {
  const struct {
    TriState recorded;
    bool exists;
    TriState chosen;
  } cases[] = {
      {TriState::Yes, false, TriState::Yes},
      {TriState::No, true, TriState::Unset},
      {TriState::Unset, true, TriState::Yes},
      {TriState::Unset, false, TriState::Unset},
  };
  for (const auto& k : cases) EXPECT_EQ(update_desktop_shortcut(k.recorded, k.exists), k.chosen);
}

#ifdef _WIN32
// An installation directory is a Windows path: these run in the Windows build.
class InPlaceUpdatePreparation : public ::testing::Test {
 protected:
  // The lambdas read recorded_ and shortcut_exists_ when they are called, so a test has to set
  // both before calling this. Lines are appended to log_ and names to asked_, and neither is
  // cleared between two calls in one test.
  base::Result<InPlaceUpdate> prepare(std::initializer_list<std::string_view> words) {
    std::vector<base::OsString> arguments;
    for (auto w : words) arguments.push_back(os(w));
    InPlaceUpdateSources sources;
    sources.recorded = [this](std::string_view) { return recorded_; };
    sources.desktop_shortcut_exists = [this](std::string_view name) {
      asked_.emplace_back(name);
      return shortcut_exists_;
    };
    sources.log = [this](std::string_view line) { log_.emplace_back(line); };
    return prepare_in_place_update(configuration_, dir_.path(), arguments, sources);
  }
  fs::path receipt() const { return dir_.path() / configuration_.manifest_identity().receipt_file_name; }

  presentation::ApplicationConfiguration configuration_ = presentation::load_active_configuration().value();
  test_support::TempDirectory dir_{"in-place-update"};
  // By default the lookup succeeds with nothing recorded, which is different from the lookup
  // failing.
  base::Result<platform::RecordedInstallChoices> recorded_ = platform::RecordedInstallChoices{};
  bool shortcut_exists_ = false;
  std::vector<std::string> asked_;
  std::vector<std::string> log_;
};

// The installation's channel and recorded choices, nothing from the command
// line but the process to wait for, and the receipt's version announced.
TEST_F(InPlaceUpdatePreparation, TheInstallationDecidesAndTheCommandLineIsNoted) {
  test_support::write_text(dir_.path() / "state.channel.dat", "10001");
  // The fields are the directory, the startup choice and the desktop shortcut choice. Startup is
  // recorded as Yes here, yet the request is expected to carry Unset for it.
  recorded_ = platform::RecordedInstallChoices{std::nullopt, TriState::Yes, TriState::No};
  shortcut_exists_ = true;
  auto update = prepare({"--silent", "--channel", "10002", "--wait-pid", "77"});
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->prepared.display_name, "赛洛文");
  EXPECT_EQ(update->prepared.title, "赛洛文安装程序");
  const auto& choices = update->prepared.request.choices;
  EXPECT_EQ(choices.channel, std::nullopt);
  EXPECT_EQ(choices.startup, TriState::Unset);
  EXPECT_EQ(choices.desktop_shortcut, TriState::Unset);  // recorded no: the desktop is left alone
  EXPECT_EQ(choices.wait_process_id, 77u);
  EXPECT_TRUE(choices.in_place_update);
  EXPECT_EQ(update->prepared.request.install_directory, dir_.path());
  EXPECT_EQ(update->installed_version, "0.0.0");
  // Two ignored words give three ignored lines: the launch line appears although no launch word
  // was passed. It does not come from an empty command line, since the next test finds the version
  // line at the front of the log.
  ASSERT_EQ(log_.size(), 5u);
  EXPECT_EQ(log_[0], "ignored installer argument: --channel (in-place update)");
  EXPECT_EQ(log_[1], "ignored installer argument: --launch/--no-launch (in-place update)");
  EXPECT_EQ(log_[2], "ignored installer argument: --silent (in-place update)");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // reason that follows the prefix is left open and printed on failure.
  EXPECT_EQ(log_[3].rfind("installed version unavailable: ", 0), 0u) << log_[3];
  EXPECT_EQ(log_[4], "in-place update started: directory=" + dir_.path().string() +
                         ", installed version=0.0.0, desktop shortcut=None");
}

// The receipt is produced by write_receipt itself, so the good case reads back the real format and
// not a hand-written imitation of it.
TEST_F(InPlaceUpdatePreparation, TheReceiptsVersionOrZero) {
  bundle::PayloadManifest manifest;
  manifest.schema_version = 1;
  manifest.product_id = "velmor";
  manifest.version = "6.0.2";
  manifest.architecture = "x64";
  manifest.entry_executable = "velmor.exe";
  manifest.receipt_file_name = configuration_.manifest_identity().receipt_file_name;
  manifest.files = {{"velmor.exe", 10, std::string(64, 'a')}};
  const auto wrote = platform::write_receipt(base::HeldDirectory::open(dir_.path()).value(), manifest,
                                             {"10001", "维尔莫", configuration_.installer.uninstall_registry_key});
  ASSERT_TRUE(wrote) << wrote.error();
  // The text is kept because the loop deletes the file and puts it back only for the case that
  // wants it.
  const auto written = test_support::read_all(receipt());

  const struct {
    std::optional<std::string> receipt;
    std::string version;
    bool logged;
  } cases[] = {
      {written, "6.0.2", false},
      {std::nullopt, "0.0.0", true},
      {"{not json", "0.0.0", true},
  };
  for (const auto& k : cases) {
    // The fixture's log grows with each prepare call, and the check below looks at its first line,
    // so lines of the previous case must go.
    log_.clear();
    // Removing a file that does not exist is no error. The third case needs that, because the
    // second one leaves no receipt behind.
    fs::remove(receipt());
    if (k.receipt) test_support::write_text(receipt(), *k.receipt);
    auto update = prepare({});
    ASSERT_TRUE(update) << update.error();
    EXPECT_EQ(update->installed_version, k.version);
    // With no command line words nothing is logged ahead of the version problem, so the front line
    // tells whether there was one. A missing and an unparsable receipt are treated alike: the
    // version becomes 0.0.0 and preparation goes on.
    EXPECT_EQ(log_.front().rfind("installed version unavailable: ", 0) == 0, k.logged) << log_.front();
  }
}

// A failed lookup counts as nothing recorded, so the existing shortcut decides and the choice is
// Yes.
TEST_F(InPlaceUpdatePreparation, UnknownChoicesFollowTheDesktopAndFailuresAreOnlyLogged) {
  recorded_ = base::fail("Access is denied. (os error 5)");
  shortcut_exists_ = true;
  auto update = prepare({});
  ASSERT_TRUE(update) << update.error();
  EXPECT_EQ(update->prepared.request.choices.desktop_shortcut, TriState::Yes);
  // Comparing the whole list shows that the desktop was probed exactly once, under the display
  // name.
  EXPECT_EQ(asked_, std::vector<std::string>{update->prepared.display_name});
  EXPECT_EQ(log_.front(), "recorded install choices ignored: Access is denied. (os error 5)");
  EXPECT_NE(log_.back().find("desktop shortcut=Some(true)"), std::string::npos);

  // Unlike the failed lookup above, a malformed command line does stop the preparation.
  EXPECT_EQ(prepare({"--install-dir"}).error(), "参数 --install-dir 缺少值");
}

#endif

}  // namespace
}  // namespace velmor::app
