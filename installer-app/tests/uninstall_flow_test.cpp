/*
 * Drives UninstallFlow, the logic behind the uninstall window, without a worker thread or a
 * dialog. The harness gives it effects that return the receiving end of a channel and keep the
 * sender, so a test plays the worker by calling send. Clicks, pointer moves and close requests go
 * in directly and answer with a WindowAction, while worker messages take effect at the next tick.
 * The order is therefore to press the primary button, send, tick, and then read scene_state and
 * outcome.
 */
#include "installer-app/uninstall_flow.hpp"

#include <gtest/gtest.h>

#include "installer-app/uninstall_outcome.hpp"

namespace velmor::app {
namespace {

using renderer::RegionKind;
using renderer::UninstallPage;
using ui::WindowAction;

// The workers are channels the test feeds; every effect is recorded.
struct Harness {
  // The effects capture this, so a Harness must stay where it was built; a copied or moved one
  // would still record into the old object.
  Harness() {
    UninstallFlowEffects e;
    e.start_uninstall = [this]() -> base::Result<base::Receiver<UninstallMessage>> {
      // Recorded before the refusal is looked at, so a refused start is in calls too.
      calls.emplace_back("uninstall");
      if (refuse_start) return base::fail("failed to spawn thread");
      auto [tx, rx] = base::make_channel<UninstallMessage>();
      // emplace replaces the earlier sender, so once the game removal has started, send reaches
      // the second worker's channel.
      sender.emplace(std::move(tx));
      // A structured binding is not moved implicitly on return, so the move is written out.
      return std::move(rx);
    };
    e.start_game_removal =
        [this](std::vector<std::string> directories) -> base::Result<base::Receiver<UninstallMessage>> {
      // Only the number of directories is kept: two of them give "games 2".
      calls.push_back("games " + std::to_string(directories.size()));
      auto [tx, rx] = base::make_channel<UninstallMessage>();
      sender.emplace(std::move(tx));
      return std::move(rx);
    };
    e.show_warning = [this](std::string_view text, std::string_view caption) -> base::Status {
      shown.emplace_back(std::string(caption) + ": " + std::string(text));
      return {};
    };
    flow.emplace("C:\\Temp\\installer.log", std::move(e));
  }
  // Needs a start effect to have run first, since sender is empty until then.
  void send(UninstallMessage m) { sender->send(std::move(m)); }

  std::vector<std::string> calls, shown;
  // Looked at when the start effect runs, so a test can set it after construction, up to the press
  // of the primary button.
  bool refuse_start = false;
  std::optional<base::Sender<UninstallMessage>> sender;
  // Optional because it is built last, when the effects are complete. As the last member it is
  // also destroyed first, before the records its effects write to.
  std::optional<UninstallFlow> flow;
};

class UninstallFlowTest : public ::testing::Test, public Harness {};

// Declining ends the run with exit code 1 and removes nothing.
TEST_F(UninstallFlowTest, CloseAndKeepDeclineOnTheConfirmPage) {
  for (auto region : {RegionKind::Close, RegionKind::KeepButton}) {
    // A decline settles the outcome, so each region gets a flow of its own.
    Harness fresh;
    EXPECT_EQ(fresh.flow->activate(region), WindowAction::Close);
    // This is the text that uninstall_exit turns into exit code 1.
    EXPECT_EQ(fresh.flow->outcome().error(), kUninstallDeclinedText);
    EXPECT_TRUE(fresh.calls.empty());
  }
  EXPECT_EQ(flow->close_request(), WindowAction::Close);
  EXPECT_EQ(flow->activate(RegionKind::Minimise), WindowAction::Minimise);
  // Regions of other pages, and clicks beside every region, do nothing.
  EXPECT_EQ(flow->activate(RegionKind::DeleteGameFiles), WindowAction::Nothing);
  EXPECT_EQ(flow->activate(std::nullopt), WindowAction::Nothing);
  EXPECT_FALSE(flow->scene_state().delete_game_files);
}

// The whole run: the bar follows the worker, nothing closes the window
// while it removes, the complete page's box chooses the game files.
TEST_F(UninstallFlowTest, UninstallFollowedToTheCompletePageAndTheGameFiles) {
  EXPECT_EQ(flow->activate(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(flow->scene_state().page, UninstallPage::Uninstalling);
  // The worker has started but sent nothing, so there is nothing new to draw.
  EXPECT_EQ(flow->tick(), WindowAction::Nothing);
  send(UninstallProgress{40});
  // The repeated 40 costs no second redraw: the next tick answers Redraw and the one after it
  // Nothing.
  send(UninstallProgress{40});
  EXPECT_EQ(flow->tick(), WindowAction::Redraw);
  EXPECT_EQ(flow->scene_state().progress, 40);
  EXPECT_EQ(flow->tick(), WindowAction::Nothing);
  EXPECT_EQ(flow->close_request(), WindowAction::Nothing);
  EXPECT_EQ(flow->activate(RegionKind::Close), WindowAction::Nothing);
  // The first member is the worker's status, here success; the second lists the game directories
  // that the complete page can have deleted.
  send(UninstallFinished{{}, {"D:\\KelanoDownload", "E:\\Games"}});
  EXPECT_EQ(flow->tick(), WindowAction::Redraw);
  EXPECT_EQ(flow->scene_state().page, UninstallPage::Complete);
  // The outcome is already a success here, before the choice about the game files.
  EXPECT_TRUE(flow->outcome());
  EXPECT_EQ(flow->activate(RegionKind::DeleteGameFiles), WindowAction::Redraw);
  EXPECT_TRUE(flow->scene_state().delete_game_files);
  // With the box ticked the button starts the second worker and the window stays open; "games 2"
  // shows that both directories were handed over.
  EXPECT_EQ(flow->activate(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(calls, (std::vector<std::string>{"uninstall", "games 2"}));
  EXPECT_EQ(flow->close_request(), WindowAction::Nothing);
  // The second worker's finish closes the window, where the first one's led to the complete page.
  send(UninstallFinished{{}, {}});
  EXPECT_EQ(flow->tick(), WindowAction::Close);
  EXPECT_TRUE(flow->outcome());
  EXPECT_TRUE(shown.empty());
}

// Unticked, "完成" ends the run at once and the game files stay.
TEST_F(UninstallFlowTest, CompleteWithTheBoxUntickedKeepsTheGameFiles) {
  flow->activate(RegionKind::PrimaryButton);
  send(UninstallFinished{{}, {"D:\\KelanoDownload"}});
  flow->tick();
  EXPECT_EQ(flow->activate(RegionKind::DeleteGameFiles), WindowAction::Redraw);
  // The second click takes the tick back, so the button below closes at once and no "games" call
  // is recorded.
  EXPECT_EQ(flow->activate(RegionKind::DeleteGameFiles), WindowAction::Redraw);
  EXPECT_EQ(flow->activate(RegionKind::PrimaryButton), WindowAction::Close);
  EXPECT_EQ(calls, (std::vector<std::string>{"uninstall"}));
  EXPECT_TRUE(flow->outcome());
}

// A failure is reported in the window's style and ends the run with it; so
// does a worker that cannot start, or one that ends without its outcome.
TEST_F(UninstallFlowTest, FailuresAreReportedAndEndTheRun) {
  const std::string error = "uninstall could not remove 1 item(s): D:\\velmor\\a.dll: in use (os error 32)";
  flow->activate(RegionKind::PrimaryButton);
  send(UninstallFinished{base::fail(error), {}});
  EXPECT_EQ(flow->tick(), WindowAction::Close);
  // The outcome keeps the worker's error word for word; only the dialog text is put in the user's
  // language.
  EXPECT_EQ(flow->outcome().error(), error);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("维尔莫卸载失败详情: 卸载未能完成\n\n未完成步骤：删除程序文件")) << shown[0];

  Harness refused;
  refused.refuse_start = true;
  // A start that fails closes the window from activate itself; no tick is needed.
  EXPECT_EQ(refused.flow->activate(RegionKind::PrimaryButton), WindowAction::Close);
  EXPECT_EQ(refused.flow->outcome().error(), "failed to spawn thread");

  Harness vanished;
  vanished.flow->activate(RegionKind::PrimaryButton);
  // Dropping the sender closes the channel with no UninstallFinished in it, which the next tick
  // has to take as a failure and not as a quiet worker.
  vanished.sender.reset();
  EXPECT_EQ(vanished.flow->tick(), WindowAction::Close);
  EXPECT_EQ(vanished.flow->outcome().error(), "the uninstall worker ended without its outcome");
}

// Only a change of region asks for a redraw: the same region twice gives Nothing, and leaving
// every region counts as a change.
TEST_F(UninstallFlowTest, ThePointerSetsTheHoveredRegion) {
  EXPECT_EQ(flow->point_at(RegionKind::PrimaryButton), WindowAction::Redraw);
  EXPECT_EQ(flow->point_at(RegionKind::PrimaryButton), WindowAction::Nothing);
  EXPECT_EQ(flow->scene_state().under_pointer, RegionKind::PrimaryButton);
  EXPECT_EQ(flow->point_at(std::nullopt), WindowAction::Redraw);
}

}  // namespace
}  // namespace velmor::app
