// The setup controller's pages before an install: the clicks, the choices,
// the folder and its drive, the preview, and faults of the window's own
// effects.
#include "setup_controller_fixture.hpp"

#include "installer-base/os_string.hpp"

namespace velmor::app::setup_testing {
namespace {

TEST(SetupTexts, SpaceLine) {
  const std::optional<std::uint64_t> unknown;
  EXPECT_EQ(space_text(216 * kMiB, std::uint64_t{216} * 1024 * kMiB), "所需空间：216MB 可用空间：216GB");
  // Required space rounds up and free space rounds down, so the line never promises too much: one
  // byte over 216 MiB shows as 217MB, and one byte short of 2 GiB shows as 1GB.
  EXPECT_EQ(space_text(216 * kMiB + 1, std::uint64_t{2} * 1024 * kMiB - 1), "所需空间：217MB 可用空间：1GB");
  // A single byte already counts as 1MB, and an unknown free space drops its half of the line
  // instead of showing a zero.
  EXPECT_EQ(space_text(1, unknown), "所需空间：1MB");
  // A required size of zero means not known yet, so only the free space is shown; with both
  // missing the line is empty.
  EXPECT_EQ(space_text(0, std::uint64_t{3} * 1024 * kMiB), "可用空间：3GB");
  EXPECT_EQ(space_text(0, unknown), "");
}

TEST_F(SetupControllerTest, ThePickedFolderGetsTheDirectoryNameOnce) {
  // The directory name is appended to the picked folder, unless the folder already ends in it.
  EXPECT_EQ(directory_from_folder("D:\\Games", directory_name_), fs::path("D:\\Games\\" + directory_name_));
  std::string other_case = directory_name_;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char may hold.
  for (auto& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The comparison ignores case, and the folder keeps the spelling it was picked with instead of
  // getting the name a second time.
  EXPECT_EQ(directory_from_folder("D:\\Apps\\" + other_case, directory_name_), fs::path("D:\\Apps\\" + other_case));
  // A drive root and a folder with a trailing separator must both give a single separator before
  // the name.
  EXPECT_EQ(directory_from_folder("D:\\", directory_name_), fs::path("D:\\" + directory_name_));
  EXPECT_EQ(directory_from_folder("D:\\Games\\", directory_name_), fs::path("D:\\Games\\" + directory_name_));
}

// Neither given nor recorded: the configuration's defaults.
TEST_F(SetupControllerTest, UnsetChoicesTakeTheConfigurationsDefaults) {
  for (const bool by_default : {false, true}) {
    // The two defaults are set to opposite values in each round, so a controller that mixed them
    // up or used a constant would fail.
    configuration_.installer.auto_start_by_default = by_default;
    configuration_.installer.create_desktop_shortcut_by_default = !by_default;
    SetupSettings settings = preview_setup_settings(configuration_, "default");
    settings.mode = SetupMode::LocalPayload;
    SetupController c(std::move(settings), preview_setup_effects(), text_);
    EXPECT_EQ(c.startup(), by_default);
    EXPECT_EQ(c.desktop_shortcut(), !by_default);
  }
}

TEST_F(SetupControllerTest, ClicksOnTheWelcomeAndCustomPages) {
  auto& c = make();
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_FALSE(c.startup());
  EXPECT_TRUE(c.desktop_shortcut());
  // From the fixture's values: 1000 MiB of payload, and 500 * 1024 MiB free, which is 500GB.
  EXPECT_EQ(c.space_line(), "所需空间：1000MB 可用空间：500GB");

  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_TRUE(c.privacy_agreed());
  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_FALSE(c.privacy_agreed());

  // The address goes out through the open_address effect and the page stays the same, so there is
  // nothing to redraw.
  EXPECT_EQ(click(RegionKind::PrivacyLink), WindowAction::Nothing);
  EXPECT_EQ(opened_, std::vector<std::string>{configuration_.installer.privacy_policy_url});

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);
  // The fixture asks for no autostart and for a shortcut, so one click on each turns both around.
  EXPECT_EQ(click(RegionKind::AutoStart), WindowAction::Redraw);
  EXPECT_EQ(click(RegionKind::DesktopShortcut), WindowAction::Redraw);
  EXPECT_TRUE(c.startup());
  EXPECT_FALSE(c.desktop_shortcut());
  EXPECT_EQ(click(RegionKind::PathField), WindowAction::Nothing);

  // The picker's cancel changes nothing; a folder becomes the directory.
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Nothing);
  EXPECT_EQ(c.install_directory(), fs::path("C:\\Program Files\\Velmor"));
  // picked_ has three states: an error, an empty optional for a cancelled picker, and a path. The
  // fixture starts with the empty one, which the click above relied on.
  picked_ = std::optional<fs::path>("D:\\Games");
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Redraw);
  EXPECT_EQ(c.install_directory(), fs::path("D:\\Games\\" + directory_name_));

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_EQ(c.on_left_button_up(2, 290), WindowAction::Nothing);  // in no region
  // None of the clicks so far may have started an install, and with none running the close button
  // closes without asking.
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
}

TEST_F(SetupControllerTest, ConsentDeclinedInstallsNothingAndAcceptedStartsTheInstall) {
  auto& c = make();
  // The fixture's consent answer starts as false, so this press asks once and is declined; the
  // page and the requests must stay untouched.
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Nothing);
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_TRUE(requests_.empty());

  click(RegionKind::CustomToggle);
  // One click turns autostart from the fixture's No to Yes. The shortcut is left alone and keeps
  // its Yes, so the request shows both a changed and an unchanged choice.
  click(RegionKind::AutoStart);
  start_install();
  EXPECT_TRUE(c.privacy_agreed());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].choices.startup, base::TriState::Yes);
  EXPECT_EQ(requests_[0].choices.desktop_shortcut, base::TriState::Yes);
  EXPECT_EQ(requests_[0].install_directory, fs::path("C:\\Program Files\\Velmor"));
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");

  // Agreed already: no second question.
  controller_.reset();
  // Dropping the old sender keeps a worker of the first controller from being taken for one
  // started by the second.
  worker_.reset();
  auto& again = make();
  click(RegionKind::Consent);
  // A failing question would leave the welcome page in place, so reaching the installing page
  // shows that no question was asked.
  consent_answer_ = base::fail("MessageBoxW failed");
  // The fixture's counters run on across controllers, so the check compares with the count so far
  // and not with zero.
  const auto asked = consent_questions_;
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(consent_questions_, asked);
  EXPECT_EQ(again.page(), Page::Installing);
}

TEST_F(SetupControllerTest, ADriveProbeForAnOlderDirectoryIsDropped) {
  auto& c = make();
  click(RegionKind::CustomToggle);
  picked_ = std::optional<fs::path>("D:\\Games");
  click(RegionKind::Browse);
  const auto older = fs::path("C:\\Program Files\\Velmor").native();
  const auto newer = (fs::path("D:\\Games\\" + directory_name_)).native();
  // One probe belongs to the directory the controller started with, the other to the picked one.
  // Each is answered through its own writer, found by the directory's native path.
  ASSERT_EQ(probes_.size(), 2u);
  // The late answer for the old directory arrives first; taking it would show the wrong drive for
  // the folder now chosen.
  probes_.at(older).write(DriveKind::Ssd);
  c.on_tick();
  EXPECT_EQ(c.drive_kind(), DriveKind::Unknown);
  // Only the answer for the current directory changes the drive kind, and it asks for a redraw
  // because the scene shows it.
  probes_.at(newer).write(DriveKind::Nvme);
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.drive_kind(), DriveKind::Nvme);
  EXPECT_EQ(c.scene_texts().drive_kind, DriveKind::Nvme);
}

// Faults of the window's own effects end the run through the next render.
TEST_F(SetupControllerTest, PickerAndLinkFailuresAreFatal) {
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
    // Both regions are on the custom page, so one path serves both cases.
    click(RegionKind::CustomToggle);
    k.arrange();
    // The click reports no error itself. It stores the fault and asks for a redraw, and the render
    // that follows returns it as the error.
    EXPECT_EQ(click(k.region), WindowAction::Redraw) << k.name;
    EXPECT_EQ(c.fatal_error(), k.error) << k.name;
    const auto frame = rendered(c);
    ASSERT_FALSE(frame) << k.name;
    EXPECT_EQ(frame.error().text(), "window controller failed: " + k.error) << k.name;
    // The answers live in the fixture and outlast the controller, so they are put back before the
    // next case builds its own.
    picked_ = std::optional<fs::path>();
    open_result_ = {};
  }
}

TEST_F(SetupControllerTest, RendersEveryPage) {
  auto& c = make();
  ASSERT_TRUE(rendered(c));
  click(RegionKind::CustomToggle);
  const auto custom = rendered(c);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->height, 422u);
  start_install();
  ASSERT_TRUE(rendered(c));
  // The scene shows the directory with a trailing separator and the version with a leading v,
  // while the request holds both without them.
  EXPECT_EQ(c.scene_texts().install_path, "C:\\Program Files\\Velmor\\");
  EXPECT_EQ(c.scene_texts().version_text, "v6.0.2");
}

// The development preview: the pages and toggles, with nothing behind them.
TEST(SetupPreview, WalksThePagesAndAsksNothing) {
  test_support::NoText text;
  SetupController c(preview_setup_settings(presentation::load_active_configuration().value(), "lumora"),
                    preview_setup_effects(), text);
  // This test does not use the fixture class, so it brings its own click at the centre of a
  // region.
  const auto click = [&](RegionKind kind) {
    for (const auto& r : renderer::setup_regions(c.page())) {
      if (r.kind == kind) return c.on_left_button_up(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind);
    return WindowAction::Nothing;
  };
  EXPECT_EQ(c.space_line(), "所需空间：216MB 可用空间：216GB");
  EXPECT_EQ(c.scene_texts().install_path, "C:\\Program Files\\velmor\\");
  EXPECT_EQ(c.scene_texts().version_text, "v5.1.1");
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Nothing);  // no consent, no question
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_EQ(click(RegionKind::PrivacyLink), WindowAction::Nothing);
  click(RegionKind::CustomToggle);
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Nothing);
  // The starting value comes from the configuration, so the test compares with it and does not
  // assume one.
  const bool startup = c.startup();
  click(RegionKind::AutoStart);
  EXPECT_NE(c.startup(), startup);
  click(RegionKind::Consent);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Installing);
  // The preview shows the installing page with a fixed progress while no install runs, which is
  // why the close button below closes at once.
  EXPECT_EQ(c.scene_state().progress, 50);
  EXPECT_FALSE(c.installing());
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
  EXPECT_EQ(c.on_close_request(), WindowAction::Close);
  ASSERT_TRUE(rendered(c));
}

// A redraw only when what is shown changed: ticks with nothing new ask for
// none, on every page.
TEST_F(SetupControllerTest, AnIdleTickDrawsNothing) {
  auto& c = make();
  // Work left over from the start is taken up first, so that the idle ticks below really have
  // nothing new.
  settle();
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  click(RegionKind::CustomToggle);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  start_install();
  // The helper sends the same numbers each time, so a second event for the same phase carries
  // nothing new and must not cause a redraw.
  progress(InstallPhase::Writing);
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  progress(InstallPhase::Writing);  // the same again
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  send(InstallOutcome{});
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
}

}  // namespace
}  // namespace velmor::app::setup_testing
