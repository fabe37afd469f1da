// The setup controller in front of a download (online installer, in-place
// update): the wait for it, its failures and retries, and the unattended
// update.
#include "setup_flow_fixture.hpp"

#include "installer-app/failure_report.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::app::setup_testing {
namespace {

// The online installer downloads from the start; a download finished before
// the click installs at once, from the artifact, which goes afterwards.
TEST_F(SetupFlowTest, OnlineInstallFromADownloadFinishedInAdvance) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  ASSERT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(c.scene_texts().version_text, "");
  deliver(ReleaseResolved{"6.1.0", 300 * kMiB});
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.required_bytes(), 300 * kMiB);
  EXPECT_EQ(c.scene_texts().version_text, "v6.1.0");
  EXPECT_EQ(c.space_line(), "所需空间：300MB 可用空间：500GB");
  deliver(DownloadFinished{artifact()});
  c.tick();
  EXPECT_FALSE((c.stage() == SetupStage::Downloading));
  EXPECT_EQ(c.required_bytes(), 400 * kMiB);

  start_install();
  EXPECT_TRUE(log_.empty());
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].source.path, artifact().source.path);
  EXPECT_EQ(requests_[0].manifest.version, "6.1.0");
  send(InstallStatus{});
  c.tick();
  EXPECT_EQ(c.page(), Page::Complete);
  EXPECT_EQ(discarded_, std::vector<fs::path>{artifact().source.path});

  // A stored file that cannot be deleted is only logged.
  make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  discard_result_ = base::fail("Access is denied. (os error 5)");
  deliver(DownloadFinished{artifact()});
  flow_->tick();
  start_install();
  send(InstallStatus{});
  flow_->tick();
  EXPECT_EQ(log_.back(), "downloaded installer cleanup failed: Access is denied. (os error 5)");
}

// Pressed before the download ends: the install waits with the download's
// percentage and speed, then starts by itself.
TEST_F(SetupFlowTest, TheInstallWaitsForTheDownload) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  EXPECT_EQ(c.page(), Page::Installing);
  EXPECT_TRUE((c.stage() == SetupStage::AwaitingDownload));
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.status_text(), "正在等待下载完成（0%）...");
  EXPECT_EQ(log_, std::vector<std::string>{"install waits for the download"});

  deliver(DownloadProgress{std::nullopt, 1000});
  deliver(DownloadProgress{0, 1000});
  c.tick();
  now_ += std::chrono::seconds(1);
  deliver(DownloadProgress{500, 1000});
  EXPECT_EQ(c.tick(), WindowAction::Redraw);
  EXPECT_EQ(c.status_text(), "正在等待下载完成（50%）...");
  EXPECT_EQ(c.percentage(), 50);
  EXPECT_EQ(c.scene_texts().percent_text, "500 B/s");

  deliver(DownloadFinished{artifact()});
  c.tick();
  EXPECT_FALSE((c.stage() == SetupStage::AwaitingDownload));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(c.status_text(), "正在安装维尔莫...");
  EXPECT_FALSE(c.scene_texts().percent_text);
}

// A failure while the user reads the welcome page shows nothing; the click
// starts a new download. A failure while waiting is reported with its reason.
TEST_F(SetupFlowTest, DownloadFailuresAreReportedWhenWaitedForAndRetried) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  deliver(DownloadFailed{"installer download stalled"});
  c.tick();
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(c.page(), Page::Welcome);
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  ASSERT_EQ(downloads_.size(), 2u);
  EXPECT_TRUE((c.stage() == SetupStage::AwaitingDownload));

  const struct {
    std::string error;
    std::string reason;
  } cases[] = {
      {"installer download stalled", "无法连接下载服务器或下载中断。"},
      {"downloaded installer version differs from the update policy", "服务器暂未提供可用于当前环境的安装包。"},
  };
  for (const auto& k : cases) {
    boxes_.clear();
    if (c.page() != Page::Installing) click(RegionKind::PrimaryButton);
    ASSERT_TRUE((c.stage() == SetupStage::AwaitingDownload));
    deliver(DownloadFailed{k.error});
    EXPECT_EQ(c.tick(), WindowAction::Redraw);
    EXPECT_EQ(c.tick(), WindowAction::Nothing);
    EXPECT_EQ(c.page(), Page::Custom);
    EXPECT_EQ(c.status_text(), "安装失败：下载安装包未完成，请处理后重试");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].first, "维尔莫安装失败详情");
    EXPECT_EQ(boxes_[0].second, download_failure_report(k.error, "C:\\Temp\\velmor-installer\\installer.log"));
    EXPECT_NE(boxes_[0].second.find(k.reason), std::string::npos);
  }
  // A worker gone without a word is a failure too.
  click(RegionKind::PrimaryButton);
  downloads_.back().sender = base::make_channel<DownloadMessage>().first;
  settle();
  EXPECT_NE(boxes_.back().second.find("installer download worker disconnected"), std::string::npos);
  EXPECT_TRUE(requests_.empty());
}

// Closing while waiting asks; Yes closes at once, and the download stops.
TEST_F(SetupFlowTest, ClosingWhileWaitingStopsTheDownload) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  ASSERT_TRUE((c.stage() == SetupStage::AwaitingDownload));
  exit_answer_ = false;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Nothing);
  EXPECT_EQ(exit_questions_, 1);
  exit_answer_ = true;
  EXPECT_EQ(click(RegionKind::Close), WindowAction::Close);
  const auto cancel = downloads_.back().cancel;
  EXPECT_FALSE(cancel->load());
  flow_.reset();
  EXPECT_TRUE(cancel->load());
}

// The question's own loop delivers ticks: a download that finishes while it
// is open starts nothing, and the answer applies to the state as it was
// asked about.
TEST_F(SetupFlowTest, TheDownloadsEndWaitsForTheExitQuestion) {
  for (const bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    requests_.clear();
    auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
    consent_answer_ = true;
    click(RegionKind::PrimaryButton);
    ASSERT_TRUE((c.stage() == SetupStage::AwaitingDownload));
    while_asked_ = [this] {
      deliver(DownloadFinished{artifact()});
      EXPECT_EQ(flow_->tick(), WindowAction::Nothing);
      EXPECT_EQ(flow_->close_request(), WindowAction::Nothing);
    };
    exit_answer_ = yes;
    EXPECT_EQ(click(RegionKind::Close), yes ? WindowAction::Close : WindowAction::Nothing);
    while_asked_ = nullptr;
    EXPECT_TRUE(requests_.empty());
    EXPECT_FALSE((c.stage() == SetupStage::Installing));
    if (!yes) {
      // No: the finished download is taken up with the next tick.
      EXPECT_EQ(c.tick(), WindowAction::Redraw);
      EXPECT_EQ(requests_.size(), 1u);
    }
  }
}

// A new attempt starts from nothing: no percentage or speed of the last one.
TEST_F(SetupFlowTest, ARetryShowsItsOwnProgress) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  deliver(ReleaseResolved{"6.1.0", 1000});
  now_ += std::chrono::seconds(1);
  deliver(DownloadProgress{730, 1000});
  now_ += std::chrono::seconds(1);
  deliver(DownloadProgress{730, 1000});
  deliver(DownloadFailed{"installer download stalled"});
  c.tick();
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  ASSERT_EQ(downloads_.size(), 2u);
  EXPECT_EQ(c.status_text(), "正在等待下载完成（0%）...");
  EXPECT_EQ(c.percentage(), 0);
  EXPECT_FALSE(c.scene_texts().percent_text);
}

// The payload's size is known only once the download has finished: the
// disk-space check runs then, before anything is installed.
TEST_F(SetupFlowTest, TheDiskSpaceCheckRunsWhenTheDownloadFinishes) {
  auto& c = make("C:\\Program Files\\Velmor", SetupMode::OnlineInstaller);
  free_ = 1050 * kMiB;
  consent_answer_ = true;
  click(RegionKind::PrimaryButton);
  deliver(DownloadFinished{artifact("6.1.0", 1000 * kMiB)});
  settle();
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(c.page(), Page::Custom);
  EXPECT_EQ(c.status_text(), "磁盘空间不足，请更换安装目录");
  ASSERT_EQ(boxes_.size(), 1u);
  // The artifact is kept: freeing space and pressing again installs it.
  free_ = 2000 * kMiB;
  click(RegionKind::PrimaryButton);
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(downloads_.size(), 1u);
}

// The in-place update: nothing asked, no disk-space check, the request's
// own choices, the install when the download ends, then the client and the
// window closed; any failure is reported and closes the window.
TEST_F(SetupFlowTest, UnattendedUpdate) {
  const fs::path client =
      fs::path("C:\\Games\\Velmor") / base::utf8_to_os(configuration_.installer.application_executable);
  enum class End { Installed, LaunchFails, InstallFails, DownloadFails };
  const struct {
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
    free_ = 1 * kMiB;
    launch_result_ = k.end == End::LaunchFails
                         ? base::Status(base::fail("The system cannot find the file specified. (os error 2)"))
                         : base::Status();
    auto& c = make("C:\\Games\\Velmor", SetupMode::InPlaceUpdate);
    c.tick();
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
      EXPECT_EQ(requests_[0].choices.startup, base::TriState::Unset);
      EXPECT_EQ(requests_[0].choices.desktop_shortcut, base::TriState::Yes);
      send(k.end == End::InstallFails ? InstallStatus(platform::refused("Access is denied. (os error 5)"))
                                      : InstallStatus{});
      last = settle();
    }
    EXPECT_EQ(last, k.last);
    EXPECT_EQ(c.page(), k.page);
    EXPECT_EQ(boxes_.size(), k.boxes);
    EXPECT_EQ(launched_.size(), k.end == End::Installed || k.end == End::LaunchFails ? 1u : 0u);
    if (!launched_.empty()) {
      EXPECT_EQ(launched_[0], client);
    }
  }
  EXPECT_EQ(consent_questions_, 0);
}

}  // namespace
}  // namespace velmor::app::setup_testing
