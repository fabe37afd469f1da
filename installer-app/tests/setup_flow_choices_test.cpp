// The setup flow's pages before an install: the clicks, the choices, the
// folder and its drive, and faults of the window's own effects.
#include "setup_flow_fixture.hpp"

#include "installer-base/os_string.hpp"

namespace velmor::app::setup_testing {
namespace {

TEST(SetupTexts, SpaceLine) {
  const std::optional<std::uint64_t> unknown;
  EXPECT_EQ(space_text(216 * kMiB, std::uint64_t{216} * 1024 * kMiB), "所需空间：216MB 可用空间：216GB");
  EXPECT_EQ(space_text(216 * kMiB + 1, std::uint64_t{2} * 1024 * kMiB - 1), "所需空间：217MB 可用空间：1GB");
  EXPECT_EQ(space_text(1, unknown), "所需空间：1MB");
  EXPECT_EQ(space_text(0, std::uint64_t{3} * 1024 * kMiB), "可用空间：3GB");
  EXPECT_EQ(space_text(0, unknown), "");
}

TEST_F(SetupFlowTest, ThePickedFolderGetsTheDirectoryNameOnce) {
  EXPECT_EQ(directory_from_folder("D:\\Games", directory_name_), fs::path("D:\\Games\\" + directory_name_));
  std::string other_case = directory_name_;
  for (auto& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(directory_from_folder("D:\\Apps\\" + other_case, directory_name_), fs::path("D:\\Apps\\" + other_case));
  EXPECT_EQ(directory_from_folder("D:\\", directory_name_), fs::path("D:\\" + directory_name_));
  EXPECT_EQ(directory_from_folder("D:\\Games\\", directory_name_), fs::path("D:\\Games\\" + directory_name_));
}

// Neither given nor recorded: the configuration's defaults.
TEST_F(SetupFlowTest, UnsetChoicesTakeTheConfigurationsDefaults) {
  startup_choice_ = base::TriState::Unset;
  desktop_shortcut_choice_ = base::TriState::Unset;
  for (const bool by_default : {false, true}) {
    configuration_.installer.auto_start_by_default = by_default;
    configuration_.installer.create_desktop_shortcut_by_default = !by_default;
    auto& c = make();
    EXPECT_EQ(c.startup(), by_default);
    EXPECT_EQ(c.desktop_shortcut(), !by_default);
  }
}

TEST_F(SetupFlowTest, ClicksOnTheWelcomeAndCustomPages) {
  auto& c = make();
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_FALSE(c.startup());
  EXPECT_TRUE(c.desktop_shortcut());
  EXPECT_EQ(c.space_line(), "所需空间：1000MB 可用空间：500GB");

  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_TRUE(c.privacy_agreed());
  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_FALSE(c.privacy_agreed());

  EXPECT_EQ(click(RegionKind::PrivacyLink), WindowAction::Nothing);
  EXPECT_EQ(opened_, std::vector<std::string>{configuration_.installer.privacy_policy_url});

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(click(RegionKind::AutoStart), WindowAction::Redraw);
  EXPECT_EQ(click(RegionKind::DesktopShortcut), WindowAction::Redraw);
  EXPECT_TRUE(c.startup());
  EXPECT_FALSE(c.desktop_shortcut());
  EXPECT_EQ(click(RegionKind::PathField), WindowAction::Nothing);

  // The picker's cancel changes nothing; a folder becomes the directory.
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Nothing);
  EXPECT_EQ(c.install_directory(), fs::path("C:\\Program Files\\Velmor"));
  picked_ = std::optional<fs::path>("D:\\Games");
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Redraw);
  EXPECT_EQ(c.install_directory(), fs::path("D:\\Games\\" + directory_name_));

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_EQ(c.activate(std::nullopt), WindowAction::Nothing);  // in no region
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
}

TEST_F(SetupFlowTest, ConsentDeclinedInstallsNothingAndAcceptedStartsTheInstall) {
  auto& c = make();
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Nothing);
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_TRUE(requests_.empty());

  click(RegionKind::CustomToggle);
  click(RegionKind::AutoStart);
  start_install();
  EXPECT_TRUE(c.privacy_agreed());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].choices.startup, base::TriState::Yes);
  EXPECT_EQ(requests_[0].choices.desktop_shortcut, base::TriState::Yes);
  EXPECT_EQ(requests_[0].install_directory, fs::path("C:\\Program Files\\Velmor"));
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");

  // Agreed already: no second question.
  flow_.reset();
  worker_.reset();
  auto& again = make();
  click(RegionKind::Consent);
  consent_answer_ = base::fail("MessageBoxW failed");
  const auto asked = consent_questions_;
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(consent_questions_, asked);
  EXPECT_EQ(again.page(), Page::Installing);
}

TEST_F(SetupFlowTest, ADriveProbeForAnOlderDirectoryIsDropped) {
  auto& c = make();
  click(RegionKind::CustomToggle);
  picked_ = std::optional<fs::path>("D:\\Games");
  click(RegionKind::Browse);
  const auto older = fs::path("C:\\Program Files\\Velmor").native();
  const auto newer = (fs::path("D:\\Games\\" + directory_name_)).native();
  ASSERT_EQ(probes_.size(), 2u);
  probes_.at(older).write(DriveKind::Ssd);
  c.tick();
  EXPECT_EQ(c.drive_kind(), DriveKind::Unknown);
  probes_.at(newer).write(DriveKind::Nvme);
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.drive_kind(), DriveKind::Nvme);
  EXPECT_EQ(c.scene_texts().drive_kind, DriveKind::Nvme);
}

// Faults of the window's own effects end the run (the scene's render fails
// with the text).
TEST_F(SetupFlowTest, PickerAndLinkFailuresAreFatal) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    RegionKind region;
    std::string error;
  };
  const Case cases[] = {
      {"picker", [this] { picked_ = base::fail("IFileOpenDialog::Show failed"); }, RegionKind::Browse,
       "IFileOpenDialog::Show failed"},
      {"privacy link", [this] { open_result_ = base::fail("not an https address"); }, RegionKind::PrivacyLink,
       "not an https address"},
  };
  for (const auto& k : cases) {
    auto& c = make();
    click(RegionKind::CustomToggle);
    k.arrange();
    EXPECT_EQ(click(k.region), WindowAction::Redraw) << k.name;
    EXPECT_EQ(c.fatal_error(), k.error) << k.name;
    EXPECT_FALSE(c.fatal_ends_run()) << k.name;
    EXPECT_EQ(c.tick(), WindowAction::Redraw) << k.name;
    picked_ = std::optional<fs::path>();
    open_result_ = {};
  }
}

// A redraw only when what is shown changed: ticks with nothing new ask for
// none, on every page.
TEST_F(SetupFlowTest, AnIdleTickDrawsNothing) {
  auto& c = make();
  settle();
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  click(RegionKind::CustomToggle);
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  start_install();
  progress(InstallPhase::Writing);
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  progress(InstallPhase::Writing);  // the same again
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  send(InstallStatus{});
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
}

}  // namespace
}  // namespace velmor::app::setup_testing
