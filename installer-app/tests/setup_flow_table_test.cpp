// The setup flow as one table: from a stage reached in a mode, one event
// (a click, a close request, or a tick that takes one worker message), then
// one more tick, since a box waits for the tick after the page it covers:
// the stage and page it ends on, the window's answers to the event and to
// that tick, and every effect asked on the way. No renderer is involved.
#include "setup_flow_fixture.hpp"

namespace velmor::app {

// The stage's name in a failure message.
void PrintTo(SetupStage stage, std::ostream* os) {
  static constexpr const char* kNames[] = {"Choosing",         "Downloading", "Downloaded", "DownloadFailed",
                                           "AwaitingDownload", "Installing",  "Installed",  "EndingAfterReport"};
  *os << kNames[static_cast<std::size_t>(stage)];
}

namespace setup_testing {
namespace {

enum class Event {
  Consent,
  CustomToggle,
  Primary,
  Close,
  CloseRequest,
  PrivacyLink,
  WritingProgress,
  Installed,
  InstallFailed,
  WorkerGone,
  DownloadFinished,
  DownloadFailed,
  DownloadGone,
};

struct Answers {
  bool consent = true;
  bool exit = true;
  bool disk_full = false;
  bool launch_fails = false;
};

struct Row {
  SetupMode mode;
  SetupStage from;
  Event event;
  Answers answers;
  SetupStage to;
  Page page;
  WindowAction reply;
  WindowAction then;  // the tick after it
  std::vector<std::string> asked;
};

constexpr auto Local = SetupMode::LocalPayload;
constexpr auto Online = SetupMode::OnlineInstaller;
constexpr auto Update = SetupMode::InPlaceUpdate;
using S = SetupStage;
using W = WindowAction;

const std::string kFailureBox = "box 维尔莫安装失败详情";
const std::string kRefused = "log installation refused: 1048576 bytes free, 461373440 bytes required";
const std::string kRefusedLocal = "log installation refused: 1048576 bytes free, 1153433600 bytes required";
const std::string kWorkerFailed = "log interactive installation worker failed: ";

const Row kRows[] = {
    // Choosing, the full installer's pages.
    {Local, S::Choosing, Event::Consent, {}, S::Choosing, Page::Welcome, W::Redraw, W::Nothing, {}},
    {Local, S::Choosing, Event::CustomToggle, {}, S::Choosing, Page::Custom, W::Redraw, W::Nothing, {}},
    {Local,
     S::Choosing,
     Event::Primary,
     {.consent = false},
     S::Choosing,
     Page::Welcome,
     W::Nothing,
     W::Nothing,
     {"ask consent"}},
    {Local,
     S::Choosing,
     Event::Primary,
     {},
     S::Installing,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"ask consent", "start install"}},
    {Local,
     S::Choosing,
     Event::Primary,
     {.disk_full = true},
     S::Choosing,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {"ask consent", kRefusedLocal, "box 维尔莫安装程序"}},
    {Local, S::Choosing, Event::Close, {}, S::Choosing, Page::Welcome, W::Close, W::Nothing, {}},
    {Local, S::Choosing, Event::CloseRequest, {}, S::Choosing, Page::Welcome, W::Close, W::Nothing, {}},
    {Local, S::Choosing, Event::PrivacyLink, {}, S::Choosing, Page::Welcome, W::Nothing, W::Nothing, {"open address"}},
    // The download beside the user's choices.
    {Online, S::Downloading, Event::DownloadFinished, {}, S::Downloaded, Page::Welcome, W::Redraw, W::Nothing, {}},
    {Online, S::Downloading, Event::DownloadFailed, {}, S::DownloadFailed, Page::Welcome, W::Nothing, W::Nothing, {}},
    {Online, S::Downloading, Event::DownloadGone, {}, S::DownloadFailed, Page::Welcome, W::Nothing, W::Nothing, {}},
    {Online,
     S::Downloading,
     Event::Primary,
     {},
     S::AwaitingDownload,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"ask consent", "log install waits for the download"}},
    {Online,
     S::Downloaded,
     Event::Primary,
     {},
     S::Installing,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"ask consent", "start install"}},
    {Online,
     S::Downloaded,
     Event::Primary,
     {.disk_full = true},
     S::Downloaded,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {"ask consent", kRefused, "box 维尔莫安装程序"}},
    {Online,
     S::DownloadFailed,
     Event::Primary,
     {},
     S::AwaitingDownload,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"ask consent", "log install waits for the download", "start download"}},
    // The install waiting for the download.
    {Online,
     S::AwaitingDownload,
     Event::DownloadFinished,
     {},
     S::Installing,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"start install"}},
    {Online,
     S::AwaitingDownload,
     Event::DownloadFinished,
     {.disk_full = true},
     S::Downloaded,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {kRefused, "box 维尔莫安装程序"}},
    {Online,
     S::AwaitingDownload,
     Event::DownloadFailed,
     {},
     S::DownloadFailed,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {kFailureBox}},
    {Online,
     S::AwaitingDownload,
     Event::Close,
     {.exit = false},
     S::AwaitingDownload,
     Page::Installing,
     W::Nothing,
     W::Nothing,
     {"ask exit"}},
    {Online,
     S::AwaitingDownload,
     Event::CloseRequest,
     {},
     S::AwaitingDownload,
     Page::Installing,
     W::Close,
     W::Nothing,
     {"ask exit"}},
    {Update,
     S::AwaitingDownload,
     Event::DownloadFinished,
     {.disk_full = true},
     S::Installing,
     Page::Installing,
     W::Redraw,
     W::Nothing,
     {"start install"}},
    {Update,
     S::AwaitingDownload,
     Event::DownloadFailed,
     {},
     S::EndingAfterReport,
     Page::Custom,
     W::Redraw,
     W::Close,
     {kFailureBox}},
    // The install worker.
    {Local, S::Installing, Event::WritingProgress, {}, S::Installing, Page::Installing, W::Redraw, W::Nothing, {}},
    {Local, S::Installing, Event::Close, {}, S::Installing, Page::Installing, W::Redraw, W::Nothing, {"ask exit"}},
    {Local, S::Installing, Event::Installed, {}, S::Installed, Page::Complete, W::Redraw, W::Nothing, {}},
    {Online,
     S::Installing,
     Event::Installed,
     {},
     S::Installed,
     Page::Complete,
     W::Redraw,
     W::Nothing,
     {"discard download"}},
    {Update,
     S::Installing,
     Event::Installed,
     {},
     S::Installed,
     Page::Complete,
     W::Close,
     W::Nothing,
     {"discard download", "launch"}},
    {Local,
     S::Installing,
     Event::InstallFailed,
     {},
     S::Choosing,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {kWorkerFailed + "Access is denied. (os error 5)", kFailureBox}},
    {Online,
     S::Installing,
     Event::InstallFailed,
     {},
     S::Downloaded,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {kWorkerFailed + "Access is denied. (os error 5)", kFailureBox}},
    {Update,
     S::Installing,
     Event::InstallFailed,
     {},
     S::EndingAfterReport,
     Page::Custom,
     W::Redraw,
     W::Close,
     {kWorkerFailed + "Access is denied. (os error 5)", kFailureBox}},
    {Local,
     S::Installing,
     Event::WorkerGone,
     {},
     S::Choosing,
     Page::Custom,
     W::Redraw,
     W::Nothing,
     {kWorkerFailed + "installer worker disconnected", kFailureBox}},
    // The complete page.
    {Local, S::Installed, Event::Primary, {}, S::Installed, Page::Complete, W::Close, W::Nothing, {"launch"}},
    {Local,
     S::Installed,
     Event::Primary,
     {.launch_fails = true},
     S::Installed,
     Page::Complete,
     W::Redraw,
     W::Nothing,
     {"launch", "log installed application launch failed: The system cannot find the file specified. (os error 2)",
      "box 维尔莫启动失败详情"}},
    {Local, S::Installed, Event::Close, {}, S::Installed, Page::Complete, W::Close, W::Nothing, {}},
};

class SetupFlowTableTest : public SetupFlowTest {
 protected:
  // `stage` in `mode`, reached through the flow's own events.
  void reach(SetupMode mode, SetupStage stage) {
    auto& c = make("C:\\Program Files\\Velmor", mode);
    const bool downloads = mode != SetupMode::LocalPayload;
    if (stage == S::Downloaded || (downloads && (stage == S::Installing || stage == S::Installed))) {
      deliver(DownloadFinished{artifact()});
      c.tick();
    }
    if (stage == S::DownloadFailed) {
      deliver(app::DownloadFailed{"installer download stalled"});
      c.tick();
    }
    if (stage == S::AwaitingDownload && mode == SetupMode::OnlineInstaller) {
      consent_answer_ = true;
      click(RegionKind::PrimaryButton);
    }
    if ((stage == S::Installing || stage == S::Installed) && mode != SetupMode::InPlaceUpdate) start_install();
    if (mode == SetupMode::InPlaceUpdate && (stage == S::Installing || stage == S::Installed)) settle();
    if (stage == S::Installed) {
      send(InstallStatus{});
      c.tick();
    }
    ASSERT_EQ(c.stage(), stage);
  }

  WindowAction apply(Event event) {
    auto& c = *flow_;
    switch (event) {
      case Event::Consent:
        return click(RegionKind::Consent);
      case Event::CustomToggle:
        return click(RegionKind::CustomToggle);
      case Event::Primary:
        return click(RegionKind::PrimaryButton);
      case Event::Close:
        return click(RegionKind::Close);
      case Event::CloseRequest:
        return c.close_request();
      case Event::PrivacyLink:
        return click(RegionKind::PrivacyLink);
      case Event::WritingProgress:
        progress(InstallPhase::Writing);
        break;
      case Event::Installed:
        send(InstallStatus{});
        break;
      case Event::InstallFailed:
        send(platform::refused("Access is denied. (os error 5)"));
        break;
      case Event::WorkerGone:
        worker_.reset();
        break;
      case Event::DownloadFinished:
        deliver(DownloadFinished{artifact("6.1.0", 400 * kMiB)});
        break;
      case Event::DownloadFailed:
        deliver(app::DownloadFailed{"installer download stalled"});
        break;
      case Event::DownloadGone:
        downloads_.back().sender = base::make_channel<DownloadMessage>().first;
        break;
    }
    return c.tick();
  }
};

TEST_F(SetupFlowTableTest, EveryStageAnswersItsEvents) {
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const auto& row = kRows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    worker_.reset();
    downloads_.clear();
    free_ = std::uint64_t{500} * 1024 * kMiB;
    consent_answer_ = true;
    launch_result_ = {};
    reach(row.mode, row.from);
    if (HasFatalFailure()) return;
    asked_.clear();
    consent_answer_ = row.answers.consent;
    exit_answer_ = row.answers.exit;
    if (row.answers.disk_full) free_ = 1 * kMiB;
    if (row.answers.launch_fails)
      launch_result_ = base::fail("The system cannot find the file specified. (os error 2)");
    EXPECT_EQ(apply(row.event), row.reply);
    EXPECT_EQ(flow_->tick(), row.then);
    EXPECT_EQ(flow_->stage(), row.to);
    EXPECT_EQ(flow_->page(), row.page);
    EXPECT_EQ(asked_, row.asked);
  }
}

}  // namespace
}  // namespace setup_testing
}  // namespace velmor::app
