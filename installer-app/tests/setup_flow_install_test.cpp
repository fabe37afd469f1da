// The setup flow's install: the close button and the cancel, the
// disk-space refusal, the failure and the completion, with every effect
// faked.
#include "setup_flow_fixture.hpp"

#include "installer-app/failure_report.hpp"

namespace velmor::app::setup_testing {
namespace {

// The close button while installing: asked only where a cancel can still
// leave the installation as it was.
TEST_F(SetupFlowTest, CloseWhileInstalling) {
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
    worker_.reset();
    exit_questions_ = 0;
    auto& c = make();
    start_install();
    if (k.phase) progress(*k.phase, k.waiting);
    c.tick();
    const auto action = click(RegionKind::Close);
    EXPECT_EQ(exit_questions_, k.asks ? 1 : 0) << k.name;
    EXPECT_EQ(c.cancelling(), k.asks) << k.name;
    EXPECT_EQ(cancel_->load(), k.asks) << k.name;
    EXPECT_EQ(action, k.asks ? WindowAction::Redraw : WindowAction::Nothing) << k.name;
  }
}

TEST_F(SetupFlowTest, ConfirmedCancelClosesWhenTheWorkerEnds) {
  auto& c = make();
  start_install();
  progress(InstallPhase::StoppingProcesses, true);
  c.tick();
  exit_answer_ = false;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);
  EXPECT_FALSE(c.cancelling());
  exit_answer_ = true;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在取消安装...");
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);  // already cancelling
  EXPECT_EQ(exit_questions_, 2);
  progress(InstallPhase::StoppingProcesses, true);
  EXPECT_NE(c.tick(), WindowAction::Close);
  EXPECT_EQ(c.status_text(), "正在取消安装...");  // events no longer change it
  send(std::unexpected(
      platform::InstallError{InstallPhase::StoppingProcesses, platform::InstallErrorKind::Cancelled, "安装已取消"}));
  EXPECT_EQ(c.tick(), WindowAction::Close);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SetupFlowTest, NotEnoughSpaceIsRefusedBeforeAnythingStarts) {
  auto& c = make();
  free_ = 1050 * kMiB;
  click(RegionKind::Consent);
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(c.status_text(), "磁盘空间不足，请更换安装目录");
  EXPECT_EQ(c.space_line(), "所需空间：1000MB 可用空间：1GB");
  EXPECT_EQ(log_, std::vector<std::string>{"installation refused: 1101004800 bytes free, 1153433600 bytes required"});
  EXPECT_TRUE(boxes_.empty());  // after the page behind it is drawn
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫安装程序");
  EXPECT_EQ(boxes_[0].second, disk_space_warning(1153433600, 1101004800));

  // Unknown free space: no check.
  free_.reset();
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(SetupFlowTest, AFailureReturnsToTheCustomPageAndAllowsAFreshAttempt) {
  auto& c = make();
  start_install();
  progress(InstallPhase::Writing);
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在写入程序文件...");
  const std::string error = "write C:\\Program Files\\Velmor\\velmor.exe: Access is denied. (os error 5)";
  send(std::unexpected(platform::InstallError{InstallPhase::Writing, platform::InstallErrorKind::Other, error}));
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_FALSE((c.stage() == SetupStage::Installing));
  EXPECT_EQ(c.status_text(), "安装失败：写入程序文件未完成，请处理后重试");
  EXPECT_EQ(log_.back(), "interactive installation worker failed: " + error);
  // The custom page is drawn before the report covers it: the box comes
  // with the next tick.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  EXPECT_EQ(c.page(), Page::Custom);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫安装失败详情");
  EXPECT_EQ(boxes_[0].second,
            install_failure_report(error, InstallPhase::Writing, "C:\\Temp\\velmor-installer\\installer.log"));

  worker_.reset();
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_EQ(c.page(), Page::Installing);
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");

  // A worker that goes away without an outcome is a failure too.
  worker_.reset();
  c.tick();
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(log_.back(), "interactive installation worker failed: installer worker disconnected");
}

TEST_F(SetupFlowTest, CompletionAndTheStartOfTheClient) {
  auto& c = make();
  start_install();
  progress(InstallPhase::Registering);
  send(InstallStatus{});
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(c.percentage(), 100);
  EXPECT_FALSE((c.stage() == SetupStage::Installing));

  launch_result_ = base::fail("The system cannot find the file specified. (os error 2)");
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(c.page(), Page::Complete);
  const auto program = fs::path("C:\\Program Files\\Velmor") / configuration_.installer.application_executable;
  EXPECT_EQ(launched_, std::vector<fs::path>{program});
  EXPECT_EQ(log_.back(), "installed application launch failed: " + launch_result_.error());
  EXPECT_EQ(c.tick(), WindowAction::Nothing);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].first, "维尔莫启动失败详情");

  launch_result_ = {};
  EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Close);
  EXPECT_EQ(launched_.size(), 2u);
}

// A question box that cannot be shown is a No: nothing changes, and the
// failure is logged.
TEST_F(SetupFlowTest, AFailedQuestionChangesNothing) {
  enum class When { Consent, WaitingForDownload, StoppingTheClient };
  for (const auto when : {When::Consent, When::WaitingForDownload, When::StoppingTheClient}) {
    SCOPED_TRACE(static_cast<int>(when));
    worker_.reset();
    requests_.clear();
    auto& c = make("C:\\Program Files\\Velmor",
                   when == When::WaitingForDownload ? SetupMode::OnlineInstaller : SetupMode::LocalPayload);
    if (when != When::Consent) {
      consent_answer_ = true;
      click(RegionKind::PrimaryButton);
      if (when == When::StoppingTheClient) {
        progress(InstallPhase::StoppingProcesses, true);
        c.tick();
      }
    }
    log_.clear();  // only what the failed question logs
    const auto page = c.page();
    consent_answer_ = base::fail("MessageBoxW failed");
    exit_answer_ = base::fail("MessageBoxW failed");
    EXPECT_EQ(click(when == When::Consent ? RegionKind::PrimaryButton : RegionKind::Close), WindowAction::Nothing);
    EXPECT_EQ(c.page(), page);
    EXPECT_FALSE(c.fatal_error());
    EXPECT_FALSE(c.cancelling());
    EXPECT_EQ(c.privacy_agreed(), when != When::Consent);
    EXPECT_EQ(requests_.size(), when == When::StoppingTheClient ? 1u : 0u);
    EXPECT_EQ(log_, std::vector<std::string>{"question failed: MessageBoxW failed"});
    consent_answer_ = false;
    exit_answer_ = true;
  }
}

// A report whose box cannot be shown is logged with the box's error; the
// flow goes on as if the user had closed it.
TEST_F(SetupFlowTest, ReportsWhoseBoxFailsAreLogged) {
  const struct {
    std::string line;
    std::function<void()> arrange;
    Page page;
  } cases[] = {
      {"install failure notification failed: ",
       [this] {
         start_install();
         send(std::unexpected(platform::InstallError{InstallPhase::Writing, platform::InstallErrorKind::Other,
                                                     "Access is denied. (os error 5)"}));
       },
       Page::Custom},
      {"launch failure notification failed: ",
       [this] {
         start_install();
         send(InstallStatus{});
         flow_->tick();
         launch_result_ = base::fail("The system cannot find the file specified. (os error 2)");
         click(RegionKind::PrimaryButton);
       },
       Page::Complete},
      {"disk space notification failed: ",
       [this] {
         free_ = 1000 * kMiB;
         consent_answer_ = true;
         click(RegionKind::PrimaryButton);
       },
       Page::Custom},
      {"download failure notification failed: ",
       [this] {
         consent_answer_ = true;
         click(RegionKind::PrimaryButton);
         deliver(DownloadFailed{"installer download stalled"});
       },
       Page::Custom},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.line);
    log_.clear();
    boxes_.clear();
    worker_.reset();
    launch_result_ = {};
    free_ = std::uint64_t{500} * 1024 * kMiB;
    warning_result_ = base::fail("MessageBoxW failed");
    auto& c = make("C:\\Program Files\\Velmor",
                   k.line.starts_with("download") ? SetupMode::OnlineInstaller : SetupMode::LocalPayload);
    k.arrange();
    settle();
    ASSERT_EQ(boxes_.size(), 1u);
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), k.line + "MessageBoxW failed");
    EXPECT_EQ(c.page(), k.page);
    EXPECT_FALSE(c.fatal_error());
    // Still usable: the next click acts, with no box left waiting.
    warning_result_ = {};
    const auto requests = requests_.size();
    free_ = std::uint64_t{500} * 1024 * kMiB;
    if (k.page == Page::Custom) {
      worker_.reset();
      EXPECT_EQ(click(RegionKind::PrimaryButton), WindowAction::Redraw);
      if (k.line.starts_with("download")) {
        deliver(DownloadFinished{artifact()});
        settle();
      }
      EXPECT_EQ(requests_.size(), requests + 1);
    }
  }
}

}  // namespace
}  // namespace velmor::app::setup_testing
