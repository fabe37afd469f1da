// Every click on every page, the disk-space refusal, the failure and the
// cancel paths of the setup controller, with every effect faked.
#include "installer-app/setup_controller.hpp"

#include <gtest/gtest.h>

#include <map>

#include "installer-app/failure_report.hpp"
#include "installer-base/os_string.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

// Drives the setup controller without a window: simulated clicks, ticks and worker messages go in,
// and pages, texts, questions, requests, boxes and log lines are checked. The fixture's make()
// builds a controller whose effects are lambdas that record their arguments and hand back answers
// held in fixture fields. The fixture keeps the sending ends of the install and download channels,
// so a test queues a message and the controller takes it up with its next on_tick(). make() comes
// first in a test that uses the fixture's controller; send() also needs a started install and
// deliver() a started download. rendered() turns a scene's status and output frame into one value.
std::expected<renderer::Surface, ui::UiError> rendered(ui::Scene& scene) {
  renderer::Surface frame;
  if (auto drawn = scene.render(frame); !drawn) return std::unexpected(drawn.error());
  return frame;
}

namespace fs = std::filesystem;
using platform::InstallPhase;
using platform::InstallProgress;
using renderer::DriveKind;
using renderer::Page;
using renderer::RegionKind;
using ui::WindowAction;

// Bytes in one MiB, 64 bits wide so that products such as 500 * 1024 * kMiB (536870912000) fit.
constexpr std::uint64_t kMiB = 1048576;

// Reports success and paints nothing, so rendering works without fonts. What a page says is
// therefore checked through status_text(), space_line() and scene_texts(), not through pixels.
class NoText : public renderer::TextDrawer {
 public:
  base::Status draw(renderer::Surface&, std::span<const renderer::TextItem>) override { return {}; }
};

// The lambdas in make() capture this and read the fields when they are called, so a test can
// change an answer, the free space or the clock after the controller exists. The recording fields
// are not cleared by make(): a test that builds several controllers clears the ones it compares
// exactly.
class SetupControllerTest : public ::testing::Test {
 protected:
  // The names come from the loaded configuration, so the expectations built on them follow a
  // change there instead of repeating literals.
  void SetUp() override {
    configuration_ = presentation::load_active_configuration().value();
    directory_name_ = configuration_.installer.install_directory_name;
  }

  // The controller over a request for `directory`, with 1000 MiB of payload
  // (a download-backed mode starts without a payload).
  SetupController& make(fs::path directory = "C:\\Program Files\\Velmor", SetupMode mode = SetupMode::LocalPayload,
                        bool unattended = false) {
    SetupSettings settings;
    settings.mode = mode;
    settings.unattended = unattended;
    settings.request.configuration = configuration_;
    settings.request.manifest.version = "6.0.2";
    settings.request.install_directory = std::move(directory);
    // Copied into the request here, so a test that wants another choice sets startup_choice_
    // before make(); a later change has no effect on this controller.
    settings.request.choices.startup = startup_choice_;
    // The opposite of the default startup choice, so that two swapped checkboxes would show in the
    // tests.
    settings.request.choices.desktop_shortcut = base::TriState::Yes;
    settings.skin = "default";
    settings.display_name = "维尔莫";
    settings.required_bytes = 1000 * kMiB;
    settings.log_path = "C:\\Temp\\velmor-installer\\installer.log";
    // A download-backed mode learns its version and size from the download's messages. Leaving the
    // local values in place would hide a controller that fails to take them over.
    if (mode != SetupMode::LocalPayload) {
      settings.request.manifest = {};
      settings.required_bytes = 0;
    }

    SetupEffects e;
    // The questions are told apart by their texts, which must be these.
    e.ask = [this](std::string_view question) -> base::Result<bool> {
      // The exact text selects the counter and the answer. Any other text than the consent
      // question is expected to be the exit question; a mismatch fails the test but still counts
      // as an exit question.
      if (question == "请阅读《用户隐私协议》。是否同意协议并继续安装？") {
        ++consent_questions_;
        return consent_answer_;
      }
      EXPECT_EQ(question, "正在安装，确定退出？");
      ++exit_questions_;
      // Runs before the answer is returned, as a message box's own loop would: the controller is
      // then re-entered while its call to ask is still on the stack.
      if (while_asked_) while_asked_();
      return exit_answer_;
    };
    // The path is ignored, so every directory has the same free space; an empty optional stands
    // for a size that could not be found out.
    e.free_space = [this](const fs::path&) { return free_; };
    e.show_warning = [this](std::string_view text, std::string_view caption) -> base::Status {
      boxes_.emplace_back(std::string(caption), std::string(text));
      return {};
    };
    e.log = [this](std::string_view line) { log_.emplace_back(line); };
    // Each install gets a fresh channel. emplace destroys the sender of the install before, and
    // the shared flag is kept so that a test can see whether the controller asked the worker to
    // stop.
    e.start_install = [this](platform::InstallRequest request,
                             std::shared_ptr<std::atomic<bool>> cancel) -> base::Result<base::Receiver<WorkerMessage>> {
      requests_.push_back(std::move(request));
      cancel_ = std::move(cancel);
      auto [sender, receiver] = base::make_channel<WorkerMessage>();
      worker_.emplace(std::move(sender));
      return std::move(receiver);
    };
    // Attempts are appended, not replaced: downloads_.size() counts the downloads started, and
    // deliver() speaks for the newest one.
    e.start_download =
        [this](std::shared_ptr<std::atomic<bool>> cancel) -> base::Result<base::Receiver<DownloadMessage>> {
      auto [sender, receiver] = base::make_channel<DownloadMessage>();
      downloads_.push_back({std::move(sender), std::move(cancel)});
      return std::move(receiver);
    };
    // The path is recorded before the result is returned, so a failing deletion is recorded as
    // well.
    e.discard_download = [this](const DownloadArtifact& artifact) -> base::Status {
      discarded_.push_back(artifact.source.path);
      return discard_result_;
    };
    e.pick_folder = [this]() { return picked_; };
    e.open_address = [this](std::string_view address) -> base::Status {
      opened_.emplace_back(address);
      return open_result_;
    };
    e.launch = [this](const fs::path& program) -> base::Status {
      launched_.push_back(program);
      return launch_result_;
    };
    // Hands out an unanswered slot and keeps its writer under the directory's native path, which
    // lets a test answer the probes late and in its own order. emplace leaves an existing entry
    // alone, so a directory probed again keeps its first writer.
    e.probe_drive = [this](const fs::path& directory) {
      auto [writer, slot] = base::OneSlot<DriveKind>::make();
      probes_.emplace(directory.native(), std::move(writer));
      return slot;
    };
    // Time stands still until a test moves now_, which makes the download speed an exact number.
    e.now = [this] { return now_; };
    // emplace destroys an earlier controller before it builds the new one, so a test can call
    // make() in a loop; a reference kept from before then no longer means the old controller.
    controller_.emplace(std::move(settings), std::move(e), text_);
    return *controller_;
  }

  // A click at the centre of a region of the current page.
  WindowAction click(RegionKind kind) {
    // Looks the region up on the page shown now, then goes through the same hit test as a mouse
    // click. A region the page lacks fails the test instead of passing quietly as Nothing.
    for (const auto& r : renderer::setup_regions(controller_->page())) {
      if (r.kind == kind)
        return controller_->on_left_button_up(r.rect.x + r.rect.width / 2, r.rect.y + r.rect.height / 2);
    }
    ADD_FAILURE() << "no region " << static_cast<int>(kind) << " on this page";
    return WindowAction::Nothing;
  }

  // Dereferences worker_, so an install must have been started and its sender not reset since.
  void send(WorkerMessage message) { worker_->send(std::move(message)); }
  // Queues an event only; nothing changes in the controller before the next tick. With waiting
  // set, the event also carries a wait status, which in the Writing phase decides whether a close
  // may still ask to cancel.
  void progress(InstallPhase phase, bool waiting = false) {
    InstallProgress event{phase, 100, 1000, std::nullopt};
    if (waiting)
      event.wait = platform::WaitStatus{platform::WaitStatus::Kind::ProcessesExiting, {{"velmor.exe", 7}}, {}, 4};
    send(event);
  }
  // Ticks until the controller rests: the last action other than Nothing.
  WindowAction settle() {
    // Returning the last action that was not Nothing keeps the useful one: Redraw followed by
    // Nothing gives Redraw. A first tick of Nothing gives Nothing.
    auto last = WindowAction::Nothing;
    // The bound keeps a controller that asks for a redraw on every tick from hanging the test.
    for (int i = 0; i < 8; ++i) {
      const auto action = controller_->on_tick();
      if (action == WindowAction::Nothing) break;
      last = action;
      // After Close there is no window left to tick, so the loop must not go on.
      if (action == WindowAction::Close) break;
    }
    return last;
  }

  // Agrees and starts an install.
  void start_install() {
    // Stays true after the call, so later questions in the same test are answered Yes too. In a
    // download-backed mode the finished artifact must have been taken up first; otherwise the
    // click only waits and no install worker starts.
    consent_answer_ = true;
    // An ASSERT leaves only this helper, not the test that called it, so the caller runs on after
    // a failure here.
    ASSERT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
    ASSERT_EQ(controller_->page(), Page::Installing);
    ASSERT_TRUE(worker_);
  }

  // The latest download attempt's channel.
  void deliver(DownloadMessage message) { downloads_.back().sender.send(std::move(message)); }
  // The path is the same in each call, so a test can compare against a second artifact(). The
  // default 400 MiB differs from the 300 MiB announced in the online test, which shows which of
  // the two sizes is in use.
  static DownloadArtifact artifact(std::string version = "6.1.0", std::uint64_t total = 400 * kMiB) {
    DownloadArtifact a;
    a.source.kind = platform::PayloadSource::Kind::UpdatePackage;
    a.source.path = "C:\\Temp\\velmor-installer\\digest.tar.zst";
    a.manifest.version = std::move(version);
    a.total_size = total;
    return a;
  }

  // The sender must stay alive for as long as the download is meant to run: dropping it reads as a
  // worker that went away. The flag is shared with the controller and can be checked after the
  // controller is gone.
  struct Attempt {
    base::Sender<DownloadMessage> sender;
    std::shared_ptr<std::atomic<bool>> cancel;
  };
  base::TriState startup_choice_ = base::TriState::No;
  std::vector<Attempt> downloads_;
  std::vector<fs::path> discarded_;
  // A default-constructed status is success, so an effect works until a test gives it an error.
  base::Status discard_result_;
  presentation::ApplicationConfiguration configuration_;
  std::string directory_name_;
  NoText text_;
  std::optional<SetupController> controller_;
  std::chrono::steady_clock::time_point now_{};
  // Declined by default: a test that expects an install has to agree on purpose.
  base::Result<bool> consent_answer_ = false;
  // Confirmed by default, so a test that wants the user to stay sets false first.
  base::Result<bool> exit_answer_ = true;
  int consent_questions_ = 0;
  int exit_questions_ = 0;
  // What happens while the exit question is open.
  std::function<void()> while_asked_;
  // 500 GiB, far above what the payloads here need, so that the disk-space check matters only to
  // the tests that lower it.
  std::optional<std::uint64_t> free_ = std::uint64_t{500} * 1024 * kMiB;
  std::vector<std::pair<std::string, std::string>> boxes_;
  std::vector<std::string> log_;
  std::vector<platform::InstallRequest> requests_;
  // The flag of the latest install; it is replaced with each start.
  std::shared_ptr<std::atomic<bool>> cancel_;
  // Resetting it drops the sender. With an install running, the controller's next tick sees a
  // disconnected worker and treats that as a failure.
  std::optional<base::Sender<WorkerMessage>> worker_;
  // Three outcomes: an error is a picker that failed, a success without a path is the user's
  // cancel, and a success with a path is a chosen folder.
  base::Result<std::optional<fs::path>> picked_ = std::optional<fs::path>();
  std::vector<std::string> opened_;
  base::Status open_result_;
  std::vector<fs::path> launched_;
  base::Status launch_result_;
  std::map<fs::path::string_type, base::OneSlot<DriveKind>::Writer> probes_;
};

TEST(SetupTexts, SpaceLine) {
  const std::optional<std::uint64_t> unknown;
  EXPECT_EQ(space_text(216 * kMiB, std::uint64_t{216} * 1024 * kMiB), "所需空间：216MB 可用空间：216GB");
  // The need is rounded up and the free space down, so the line never promises too much: one byte
  // over 216 MiB shows 217MB, and one byte under 2 GiB shows 1GB.
  EXPECT_EQ(space_text(216 * kMiB + 1, std::uint64_t{2} * 1024 * kMiB - 1), "所需空间：217MB 可用空间：1GB");
  EXPECT_EQ(space_text(1, unknown), "所需空间：1MB");
  // A zero need means not known yet and drops its half of the line, as an unknown free space does;
  // with both missing the line is empty.
  EXPECT_EQ(space_text(0, std::uint64_t{3} * 1024 * kMiB), "可用空间：3GB");
  EXPECT_EQ(space_text(0, unknown), "");
}

// The name is appended unless the folder already ends in it. Case does not matter for that
// comparison, and the user's spelling is kept. A trailing backslash, with or without a folder
// before it, must not produce a doubled separator.
TEST_F(SetupControllerTest, ThePickedFolderGetsTheDirectoryNameOnce) {
  EXPECT_EQ(directory_from_folder("D:\\Games", directory_name_), fs::path("D:\\Games\\" + directory_name_));
  std::string other_case = directory_name_;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for non-ASCII bytes.
  for (auto& c : other_case) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(directory_from_folder("D:\\Apps\\" + other_case, directory_name_), fs::path("D:\\Apps\\" + other_case));
  EXPECT_EQ(directory_from_folder("D:\\", directory_name_), fs::path("D:\\" + directory_name_));
  EXPECT_EQ(directory_from_folder("D:\\Games\\", directory_name_), fs::path("D:\\Games\\" + directory_name_));
}

// Neither given nor recorded: the configuration's defaults.
TEST_F(SetupControllerTest, UnsetChoicesTakeTheConfigurationsDefaults) {
  // The two defaults are always opposite and both ways round are tried, so neither a fixed value
  // nor a swap of the two can pass.
  for (const bool by_default : {false, true}) {
    configuration_.installer.auto_start_by_default = by_default;
    configuration_.installer.create_desktop_shortcut_by_default = !by_default;
    SetupSettings settings = preview_setup_settings(configuration_, "default");
    // Leaves preview mode, while the choices stay unset as the preview settings give them.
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
  EXPECT_EQ(c.space_line(), "所需空间：1000MB 可用空间：500GB");

  // Clicked twice, since the box is a toggle: the second click must take the agreement back.
  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_TRUE(c.privacy_agreed());
  EXPECT_EQ(click(RegionKind::Consent), WindowAction::Redraw);
  EXPECT_FALSE(c.privacy_agreed());

  // Opening the policy changes nothing on the page, hence Nothing; the recorded address is the
  // proof that the click arrived.
  EXPECT_EQ(click(RegionKind::PrivacyLink), WindowAction::Nothing);
  EXPECT_EQ(opened_, std::vector<std::string>{configuration_.installer.privacy_policy_url});

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(click(RegionKind::AutoStart), WindowAction::Redraw);
  EXPECT_EQ(click(RegionKind::DesktopShortcut), WindowAction::Redraw);
  EXPECT_TRUE(c.startup());
  EXPECT_FALSE(c.desktop_shortcut());
  // The path is shown on the page but is not editable by a click.
  EXPECT_EQ(click(RegionKind::PathField), WindowAction::Nothing);

  // The picker's cancel changes nothing; a folder becomes the directory.
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Nothing);
  EXPECT_EQ(c.install_directory(), fs::path("C:\\Program Files\\Velmor"));
  picked_ = std::optional<fs::path>("D:\\Games");
  EXPECT_EQ(click(RegionKind::Browse), WindowAction::Redraw);
  EXPECT_EQ(c.install_directory(), fs::path("D:\\Games\\" + directory_name_));

  EXPECT_EQ(click(RegionKind::CustomToggle), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_EQ(c.on_left_button_up(2, 290), WindowAction::Nothing);  // in no region
  EXPECT_TRUE(requests_.empty());
  // With no install running, Close ends the window at once.
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
}

TEST_F(SetupControllerTest, ConsentDeclinedInstallsNothingAndAcceptedStartsTheInstall) {
  auto& c = make();
  // The fixture's default answer is No, so the press asks once and leaves the page and the request
  // list as they were.
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Nothing);
  EXPECT_EQ(consent_questions_, 1);
  EXPECT_EQ(c.page(), Page::Welcome);
  EXPECT_TRUE(requests_.empty());

  // Turns startup from No to Yes before the install, so the request must carry what the page shows
  // and not what the settings began with.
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
  controller_.reset();
  // Dropped so that the worker of the first half cannot be taken for one started below.
  worker_.reset();
  auto& again = make();
  click(RegionKind::Consent);
  // An answer that fails counts as No, so if the question were asked after all, the install would
  // not start and the checks below would fail.
  consent_answer_ = base::fail("MessageBoxW failed");
  const auto asked = consent_questions_;
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(consent_questions_, asked);
  EXPECT_EQ(again.page(), Page::Installing);
}

// The close button while installing: asked only where a cancel can still
// leave the installation as it was.
TEST_F(SetupControllerTest, CloseWhileInstalling) {
  // An empty phase means no event has been sent. asks is also the expected state of the cancel
  // flag, because the default exit answer is Yes.
  struct Case {
    std::string name;
    std::optional<InstallPhase> phase;
    bool waiting;
    bool asks;
  };
  const Case cases[] = {
      {"before the first event", std::nullopt, false, true},
      {"verifying", InstallPhase::Preparing, false, true},
      {"stopping the client", InstallPhase::StoppingProcesses, false, true},
      {"writing", InstallPhase::Writing, false, false},
      {"writing, waiting for a held file", InstallPhase::Writing, true, true},
      {"registering", InstallPhase::Registering, false, false},
  };
  for (const auto& k : cases) {
    // Cleared for each row; otherwise the worker check in start_install() would pass on the sender
    // left by the row before.
    worker_.reset();
    exit_questions_ = 0;
    auto& c = make();
    start_install();
    if (k.phase) progress(*k.phase, k.waiting);
    // The event has to be taken up before the click, since the close rule depends on the phase the
    // controller knows.
    c.on_tick();
    const auto action = click(RegionKind::Close);
    EXPECT_EQ(exit_questions_, k.asks ? 1 : 0) << k.name;
    EXPECT_EQ(c.cancelling(), k.asks) << k.name;
    // The shared flag is what the worker sees, so it must agree with cancelling(): set when the
    // user confirmed, untouched when no question was allowed.
    EXPECT_EQ(cancel_->load(), k.asks) << k.name;
    EXPECT_EQ(action, k.asks ? WindowAction::Redraw : WindowAction::Nothing) << k.name;
  }
}

TEST_F(SetupControllerTest, ConfirmedCancelClosesWhenTheWorkerEnds) {
  auto& c = make();
  start_install();
  progress(InstallPhase::StoppingProcesses, true);
  c.on_tick();
  // First No, then Yes, then a third click while cancelling. Only the first two ask, which gives
  // the count of 2 below.
  exit_answer_ = false;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);
  EXPECT_FALSE(c.cancelling());
  exit_answer_ = true;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在取消安装...");
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);  // already cancelling
  EXPECT_EQ(exit_questions_, 2);
  // A worker may still report progress between the request to cancel and its end. The window must
  // stay open until the outcome arrives.
  progress(InstallPhase::StoppingProcesses, true);
  EXPECT_NE(c.on_tick(), WindowAction::Close);
  EXPECT_EQ(c.status_text(), "正在取消安装...");  // events no longer change it
  // A cancelled outcome is what the user asked for, so the window closes without a failure box.
  send(std::unexpected(
      platform::InstallError{InstallPhase::StoppingProcesses, platform::InstallErrorKind::Cancelled, "安装已取消"}));
  EXPECT_EQ(c.on_tick(), WindowAction::Close);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SetupControllerTest, NotEnoughSpaceIsRefusedBeforeAnythingStarts) {
  auto& c = make();
  // Enough for the 1000 MiB payload but not for what the check wants: the log below shows
  // 1153433600 bytes required, which is 1100 MiB, against 1101004800 free, which is 1050 MiB.
  free_ = 1050 * kMiB;
  click(RegionKind::Consent);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(c.status_text(), "磁盘空间不足，请更换安装目录");
  // The line shows the payload alone, without the extra 100 MiB, and 1050 MiB rounds down to 1GB.
  // The exact byte counts are in the log and the warning.
  EXPECT_EQ(c.space_line(), "所需空间：1000MB 可用空间：1GB");
  EXPECT_EQ(log_, std::vector<std::string>{"installation refused: 1101004800 bytes free, 1153433600 bytes required"});
  EXPECT_TRUE(boxes_.empty());  // after the page behind it is drawn
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫安装程序");
  EXPECT_EQ(boxes_[0].second, disk_space_warning(1153433600, 1101004800));

  // Unknown free space: no check.
  free_.reset();
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(SetupControllerTest, AFailureReturnsToTheCustomPageAndAllowsAFreshAttempt) {
  auto& c = make();
  start_install();
  progress(InstallPhase::Writing);
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在写入程序文件...");
  const std::string error = "write C:\\Program Files\\Velmor\\velmor.exe: Access is denied. (os error 5)";
  // The phase inside the error selects the wording of the status line, while the error text goes
  // to the log and the report unchanged.
  send(std::unexpected(platform::InstallError{InstallPhase::Writing, platform::InstallErrorKind::Access, error}));
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_FALSE(c.installing());
  EXPECT_EQ(c.status_text(), "安装失败：写入程序文件未完成，请处理后重试");
  EXPECT_EQ(log_.back(), "interactive installation worker failed: " + error);
  // The custom page is drawn before the report covers it: the box comes
  // with the next tick.
  EXPECT_TRUE(boxes_.empty());
  // Showing the box changes nothing on the page, so this tick asks for no redraw.
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  EXPECT_EQ(c.page(), Page::Custom);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫安装失败详情");
  EXPECT_EQ(boxes_[0].second,
            install_failure_report(error, InstallPhase::Writing, "C:\\Temp\\velmor-installer\\installer.log"));

  worker_.reset();
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  // The failed attempt must leave nothing that blocks the next one: the same button sends a second
  // request and the status line starts over.
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_EQ(c.page(), Page::Installing);
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");

  // A worker that goes away without an outcome is a failure too.
  worker_.reset();
  // Dropping the sender without sending an outcome closes the channel. If that were ignored, the
  // page would stay on Installing for good.
  c.on_tick();
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(log_.back(), "interactive installation worker failed: installer worker disconnected");
}

TEST_F(SetupControllerTest, CompletionAndTheStartOfTheClient) {
  auto& c = make();
  start_install();
  // Both messages are queued before the tick, so one tick has to work through the progress and the
  // outcome and end on the final page.
  progress(InstallPhase::Registering);
  send(InstallOutcome{});
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(c.percentage(), 100);
  EXPECT_FALSE(c.installing());

  launch_result_ = base::fail("The system cannot find the file specified. (os error 2)");
  // A launch that fails keeps the window on the Complete page so that the user can press again.
  // The report follows with the next tick, as for a failed install.
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  // The program is looked for in the directory of the request, under the configured executable
  // name.
  const auto program = fs::path("C:\\Program Files\\Velmor") / configuration_.installer.application_executable;
  EXPECT_EQ(launched_, std::vector<fs::path>{program});
  EXPECT_EQ(log_.back(), "installed application launch failed: " + launch_result_.error());
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫启动失败详情");

  launch_result_ = {};
  // Only a successful launch closes the window. Together with the failed press this makes two
  // launches.
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Close);
  EXPECT_EQ(launched_.size(), 2u);
}

TEST_F(SetupControllerTest, ADriveProbeForAnOlderDirectoryIsDropped) {
  auto& c = make();
  click(RegionKind::CustomToggle);
  picked_ = std::optional<fs::path>("D:\\Games");
  click(RegionKind::Browse);
  const auto older = fs::path("C:\\Program Files\\Velmor").native();
  const auto newer = (fs::path("D:\\Games\\" + directory_name_)).native();
  // One probe for the starting directory and one for the picked folder; both are still unanswered,
  // so the test decides which one ends first.
  ASSERT_EQ(probes_.size(), 2u);
  // The answer for the old directory arrives after the change. Taking it up would show the kind of
  // drive C: beside a path on D:.
  probes_.at(older).write(DriveKind::Ssd);
  c.on_tick();
  EXPECT_EQ(c.drive_kind(), DriveKind::Unknown);
  probes_.at(newer).write(DriveKind::Nvme);
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.drive_kind(), DriveKind::Nvme);
  EXPECT_EQ(c.scene_texts().drive_kind, DriveKind::Nvme);
}

// Faults of the window's own effects end the run through the next render.
TEST_F(SetupControllerTest, PickerAndLinkFailuresAreFatal) {
  // arrange runs after make(), which works because the effects read the fixture's fields at the
  // moment of the call.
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
    // Redraw and not Close: the error leaves the controller through render(), so a render has to
    // be requested for the window to learn of it.
    EXPECT_EQ(click(k.region), WindowAction::Redraw) << k.name;
    EXPECT_EQ(c.fatal_error(), k.error) << k.name;
    const auto frame = rendered(c);
    ASSERT_FALSE(frame) << k.name;
    EXPECT_EQ(frame.error().text(), "window controller failed: " + k.error) << k.name;
    // Back to success, or this row's error would reach the next one as well.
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
  // The shown path ends in a separator and the version gets a leading v; the request itself holds
  // neither.
  EXPECT_EQ(c.scene_texts().install_path, "C:\\Program Files\\Velmor\\");
  EXPECT_EQ(c.scene_texts().version_text, "v6.0.2");
}

}  // namespace
}  // namespace velmor::app

namespace velmor::app {
namespace {

// The development preview: the pages and toggles, with nothing behind them.
TEST(SetupPreview, WalksThePagesAndAsksNothing) {
  NoText text;
  // Uses the preview's own settings and effects in place of the fixture's, so there are no
  // recorded calls here; only what the controller shows and returns can be checked.
  SetupController c(preview_setup_settings(presentation::load_active_configuration().value(), "lumora"),
                    preview_setup_effects(), text);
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
  // The starting value comes from the configuration, so the test checks that a click flips it and
  // assumes neither state.
  const bool startup = c.startup();
  click(RegionKind::AutoStart);
  EXPECT_NE(c.startup(), startup);
  click(RegionKind::Consent);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Installing);
  // A fixed halfway mark: the page is shown with no worker behind it, so installing() stays false
  // and Close does not ask.
  EXPECT_EQ(c.scene_state().progress, 50);
  EXPECT_FALSE(c.installing());
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
  EXPECT_EQ(c.on_close_request(), WindowAction::Close);
  ASSERT_TRUE(rendered(c));
}

// The online installer downloads from the start; a download finished before
// the click installs at once, from the artifact, which goes afterwards.
TEST_F(SetupControllerTest, OnlineInstallFromADownloadFinishedInAdvance) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  // The download starts with the controller, before any click.
  ASSERT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(c.scene_texts().version_text, "");
  // Version and size are known before the file has arrived, so the page can already show both. The
  // finished artifact's own size replaces the announced one below, 400 MiB for 300.
  deliver(ReleaseResolved{"6.1.0", 300 * kMiB});
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.required_bytes(), 300 * kMiB);
  EXPECT_EQ(c.scene_texts().version_text, "v6.1.0");
  EXPECT_EQ(c.space_line(), "所需空间：300MB 可用空间：500GB");
  deliver(DownloadFinished{artifact()});
  c.on_tick();
  EXPECT_FALSE(c.downloading());
  EXPECT_EQ(c.required_bytes(), 400 * kMiB);

  start_install();
  ASSERT_EQ(requests_.size(), 1u);
  // Source and manifest both come from the artifact, since the request began with an empty
  // manifest in this mode.
  EXPECT_EQ(requests_[0].source.path, artifact().source.path);
  EXPECT_EQ(requests_[0].manifest.version, "6.1.0");
  send(InstallOutcome{});
  c.on_tick();
  EXPECT_EQ(c.page(), Page::Complete);
  // Deleted after the outcome, since the install reads from this file.
  EXPECT_EQ(discarded_, std::vector<fs::path>{artifact().source.path});

  // A stored file that cannot be deleted is only logged.
  make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  discard_result_ = base::fail("Access is denied. (os error 5)");
  deliver(DownloadFinished{artifact()});
  controller_->on_tick();
  start_install();
  send(InstallOutcome{});
  controller_->on_tick();
  // The log's last entry is the failed cleanup; the installation itself counts as done.
  EXPECT_EQ(log_.back(), "downloaded installer cleanup failed: Access is denied. (os error 5)");
}

// Pressed before the download ends: the install waits with the download's
// percentage and speed, then starts by itself.
TEST_F(SetupControllerTest, TheInstallWaitsForTheDownload) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  consent_answer_ = true;
  // Consent is settled at the click, so nothing has to be asked when the download ends later.
  click(RegionKind::PrimaryButton);
  EXPECT_EQ(c.page(), Page::Installing);
  EXPECT_TRUE(c.waiting_for_download());
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.status_text(), "正在等待下载完成（0%）...");

  // The first event has a total but no count yet, which must not be read as progress.
  deliver(DownloadProgress{std::nullopt, 1000});
  deliver(DownloadProgress{0, 1000});
  // The events carry no time of their own. This tick takes up the zero before the clock moves, so
  // the next event lies one second later: 500 bytes in 1 second, shown as 500 B/s, and 500 of
  // 1000, shown as 50%.
  c.on_tick();
  now_ += std::chrono::seconds(1);
  deliver(DownloadProgress{500, 1000});
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在等待下载完成（50%）...");
  EXPECT_EQ(c.percentage(), 50);
  EXPECT_EQ(c.scene_texts().percent_text, "500 B/s");

  deliver(DownloadFinished{artifact()});
  c.on_tick();
  EXPECT_FALSE(c.waiting_for_download());
  // The request appears without another click, and the download's speed disappears from the page.
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");
  EXPECT_FALSE(c.scene_texts().percent_text);
}

// A failure while the user reads the welcome page shows nothing; the click
// starts a new download. A failure while waiting is reported with its reason.
TEST_F(SetupControllerTest, DownloadFailuresAreReportedWhenWaitedForAndRetried) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  deliver(DownloadFailed{"installer download stalled"});
  c.on_tick();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(c.page(), Page::Welcome);
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  // The failed attempt is not waited for: the press starts a second one.
  ASSERT_EQ(downloads_.size(), 2u);
  EXPECT_TRUE(c.waiting_for_download());

  const struct {
    std::string error;
    std::string reason;
  } cases[] = {
      {"installer download stalled", "无法连接下载服务器或下载中断。"},
      {"downloaded installer version differs from the update policy", "服务器暂未提供可用于当前环境的安装包。"},
  };
  for (const auto& k : cases) {
    boxes_.clear();
    // The first row is already waiting from the press above. The second row starts on the Custom
    // page that the first failure led to, and so also tests a retry.
    if (c.page() != Page::Installing) click(RegionKind::PrimaryButton);
    ASSERT_TRUE(c.waiting_for_download());
    deliver(DownloadFailed{k.error});
    // The first tick changes the page, the second shows the box.
    EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
    EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
    EXPECT_EQ(c.page(), Page::Custom);
    EXPECT_EQ(c.status_text(), "安装失败：下载安装包未完成，请处理后重试");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, "维尔莫安装失败详情");
    EXPECT_EQ(boxes_[0].second, download_failure_report(k.error, "C:\\Temp\\velmor-installer\\installer.log"));
    // Checked apart from the whole report, because comparing with download_failure_report() alone
    // would pass even if both errors gave the same reason.
    EXPECT_NE(boxes_[0].second.find(k.reason), std::string::npos);
  }
  // A worker gone without a word is a failure too.
  click(RegionKind::PrimaryButton);
  // Assigning the sender of an unrelated channel destroys the old one, which is how the controller
  // sees a download worker that ended without a message.
  downloads_.back().sender = base::make_channel<DownloadMessage>().first;
  settle();
  EXPECT_NE(boxes_.back().second.find("installer download worker disconnected"), std::string::npos);
  EXPECT_TRUE(requests_.empty());
}

// Closing while waiting asks; Yes closes at once, and the download stops.
TEST_F(SetupControllerTest, ClosingWhileWaitingStopsTheDownload) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  ASSERT_TRUE(c.waiting_for_download());
  exit_answer_ = false;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);
  EXPECT_EQ(exit_questions_, 1);
  exit_answer_ = true;
  // No install has started, so there is no worker to wait for and the window may close at once.
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
  // A copy of the shared pointer, so the flag can still be read once the controller is gone.
  const auto cancel = downloads_.back().cancel;
  EXPECT_FALSE(cancel->load());
  // The click alone does not stop the download, as the check before shows; destroying the
  // controller does.
  controller_.reset();
  EXPECT_TRUE(cancel->load());
}

// The question's own loop delivers ticks: a download that finishes while it
// is open starts nothing, and the answer applies to the state as it was
// asked about.
TEST_F(SetupControllerTest, TheDownloadsEndWaitsForTheExitQuestion) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    requests_.clear();
    auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
    consent_answer_ = true;
    click(RegionKind::PrimaryButton);
    ASSERT_TRUE(c.waiting_for_download());
    // Plays what can arrive while the box is open: the download ends, a tick comes and the window
    // is asked to close again. Both calls must return Nothing, or an install would start behind
    // the question or a second question would open on top of the first.
    while_asked_ = [this] {
      deliver(DownloadFinished{artifact()});
      EXPECT_EQ(controller_->on_tick(), WindowAction::Nothing);
      EXPECT_EQ(controller_->on_close_request(), WindowAction::Nothing);
    };
    exit_answer_ = yes;
    EXPECT_EQ(click(RegionKind::Close), yes ? WindowAction::Close : WindowAction::Nothing);
    // Cleared so that a later question does not deliver the artifact again.
    while_asked_ = nullptr;
    EXPECT_TRUE(requests_.empty());
    EXPECT_FALSE(c.installing());
    if (!yes) {
      // No: the finished download is taken up with the next tick.
      EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
      // The message was held back and not lost: after a No, the next tick starts the install that
      // was waiting for it.
      EXPECT_EQ(requests_.size(), 1u);
    }
  }
}

// A question box that cannot be shown is a No: nothing changes, and the
// failure is logged.
TEST_F(SetupControllerTest, AFailedQuestionChangesNothing) {
  // The three moments at which a question can come up: before agreeing, while waiting for the
  // download, and while a running install can still be cancelled.
  enum class When { Consent, WaitingForDownload, StoppingTheClient };
  for (const auto when : {When::Consent, When::WaitingForDownload, When::StoppingTheClient}) {
    SCOPED_TRACE(static_cast<int>(when));
    log_.clear();
    worker_.reset();
    requests_.clear();
    auto& c = make("C:\\Program Files\\Velmor",
                   when == When::WaitingForDownload ? SetupMode::OnlineInstaller : SetupMode::LocalPayload);
    if (when != When::Consent) {
      consent_answer_ = true;
      click(RegionKind::PrimaryButton);
      if (when == When::StoppingTheClient) {
        progress(InstallPhase::StoppingProcesses, true);
        c.on_tick();
      }
    }
    // Taken after the setup steps, because each case asks its question from a different page
    // state.
    const auto page = c.page();
    consent_answer_ = base::fail("MessageBoxW failed");
    exit_answer_ = base::fail("MessageBoxW failed");
    EXPECT_EQ(click(when == When::Consent ? RegionKind::PrimaryButton : RegionKind::Close), WindowAction::Nothing);
    EXPECT_EQ(c.page(), page);
    EXPECT_FALSE(c.fatal_error());
    EXPECT_FALSE(c.cancelling());
    // In the two later cases the user agreed before the box failed, and that agreement must
    // survive.
    EXPECT_EQ(c.privacy_agreed(), when != When::Consent);
    // Only the local install had already sent its request; the failed question must neither add
    // one nor remove it.
    EXPECT_EQ(requests_.size(), when == When::StoppingTheClient ? 1u : 0u);
    EXPECT_EQ(log_, std::vector<std::string>{"question failed: MessageBoxW failed"});
    EXPECT_TRUE(rendered(c));
    // Back to the fixture's defaults, so that the next case does not begin with failing questions.
    consent_answer_ = false;
    exit_answer_ = true;
  }
}

// A new attempt starts from nothing: no percentage or speed of the last one.
TEST_F(SetupControllerTest, ARetryShowsItsOwnProgress) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  deliver(ReleaseResolved{"6.1.0", 1000});
  now_ += std::chrono::seconds(1);
  // 730 of 1000 would show as 73%, and the clock moves as well, so a percentage or speed carried
  // over to the new attempt would be seen below.
  deliver(DownloadProgress{730, 1000});
  now_ += std::chrono::seconds(1);
  deliver(DownloadProgress{730, 1000});
  deliver(DownloadFailed{"installer download stalled"});
  c.on_tick();
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  ASSERT_EQ(downloads_.size(), 2u);
  EXPECT_EQ(c.status_text(), "正在等待下载完成（0%）...");
  EXPECT_EQ(c.percentage(), 0);
  EXPECT_FALSE(c.scene_texts().percent_text);
}

// A redraw only when what is shown changed: ticks with nothing new ask for
// none, on every page.
TEST_F(SetupControllerTest, AnIdleTickDrawsNothing) {
  auto& c = make();
  // Takes up whatever the new controller still has to do, so the ticks after it start from rest.
  settle();
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  click(RegionKind::CustomToggle);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  start_install();
  progress(InstallPhase::Writing);
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  // An equal event does arrive and is read, but it changes nothing on the page. Redrawing on each
  // event instead of each change would fail here.
  progress(InstallPhase::Writing);  // the same again
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
  send(InstallOutcome{});
  EXPECT_EQ(c.on_tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(c.on_tick(), WindowAction::Nothing);
}

// The payload's size is known only once the download has finished: the
// disk-space check runs then, before anything is installed.
TEST_F(SetupControllerTest, TheDiskSpaceCheckRunsWhenTheDownloadFinishes) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  // The same margin as in the local test: 1050 MiB free is less than the 1100 MiB needed for a
  // 1000 MiB payload.
  free_ = 1050 * kMiB;
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  deliver(DownloadFinished{artifact("6.1.0", 1000 * kMiB)});
  // Two things follow the end of the download: the refusal, then its box with a later tick.
  settle();
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(c.status_text(), "磁盘空间不足，请更换安装目录");
  ASSERT_EQ(boxes_.size(), 1u);
  // The artifact is kept: freeing space and pressing again installs it.
  free_ = 2000 * kMiB;
  click(RegionKind::PrimaryButton);
  EXPECT_EQ(requests_.size(), 1u);
  // Still the first download; the second press uses the stored artifact and does not fetch it
  // again.
  EXPECT_EQ(downloads_.size(), 1u);
}

// The in-place update: nothing asked, no disk-space check, the request's
// own choices, the install when the download ends, then the client and the
// window closed; any failure is reported and closes the window.
TEST_F(SetupControllerTest, UnattendedUpdate) {
  const fs::path client =
      fs::path("C:\\Games\\Velmor") / base::utf8_to_os(configuration_.installer.application_executable);
  enum class End { Installed, LaunchFails, InstallFails, DownloadFails };
  const struct {
    // last is the final action that settle() reports. A launch that fails ends in Redraw on the
    // Complete page, and the other three ends close the window.
    End end;
    WindowAction last;
    Page page;
    std::size_t boxes;
  } cases[] = {
      {End::Installed, WindowAction::Close, Page::Complete, 0},
      {End::LaunchFails, WindowAction::Redraw, Page::Complete, 1},
      {End::InstallFails, WindowAction::Close, Page::Custom, 1},
      {End::DownloadFails, WindowAction::Close, Page::Custom, 1},
  };
  // An unset choice reaches the install unset: the installation keeps its own.
  startup_choice_ = base::TriState::Unset;
  for (const auto& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.end));
    requests_.clear();
    boxes_.clear();
    launched_.clear();
    // Far below the 1000 MiB payload delivered later, so an update that did check the space would
    // send no request.
    free_ = 1 * kMiB;
    launch_result_ = k.end == End::LaunchFails
                         ? base::Status(base::fail("The system cannot find the file specified. (os error 2)"))
                         : base::Status();
    auto& c = make("C:\\Games\\Velmor", SetupMode::InPlaceUpdate, true);
    // One tick and no click: the update moves to the Installing page by itself and counts as
    // agreed.
    c.on_tick();
    EXPECT_EQ(c.page(), Page::Installing);
    EXPECT_TRUE(c.privacy_agreed());
    EXPECT_EQ(c.status_text(), "正在等待下载完成（0%）...");
    if (k.end == End::DownloadFails) {
      deliver(DownloadFailed{"installer download stalled"});
    } else {
      deliver(DownloadFinished{artifact("6.1.0", 1000 * kMiB)});
    }
    WindowAction last = settle();
    if (k.end != End::DownloadFails) {
      ASSERT_EQ(requests_.size(), 1u);
      // Unset must not be replaced by the configuration's default on the way to the request, as
      // happens for the checkboxes of an ordinary install.
      EXPECT_EQ(requests_[0].choices.startup, base::TriState::Unset);
      EXPECT_EQ(requests_[0].choices.desktop_shortcut, base::TriState::Yes);
      send(k.end == End::InstallFails ? InstallOutcome(platform::refused("Access is denied. (os error 5)"))
                                      : InstallOutcome{});
      last = settle();
    }
    EXPECT_EQ(last, k.last);
    EXPECT_EQ(c.page(), k.page);
    EXPECT_EQ(boxes_.size(), k.boxes);
    // The launch is tried after each install that succeeded, whether or not it works, and not
    // after a failed install or download.
    EXPECT_EQ(launched_.size(), k.end == End::Installed || k.end == End::LaunchFails ? 1u : 0u);
    if (!launched_.empty()) {
      EXPECT_EQ(launched_[0], client);
    }
  }
  // Checked once after the loop, so it covers all four ends.
  EXPECT_EQ(consent_questions_, 0);
}

}  // namespace
}  // namespace velmor::app
