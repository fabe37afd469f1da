#include "installer-app/silent_install.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using platform::InstallPhase;
using platform::InstallProgress;
using platform::WaitStatus;

TEST(SilentProgress, StatusCloseButtonAndCancelling) {
  WaitStatus waiting;
  waiting.kind = WaitStatus::Kind::ClientHandoffExit;
  waiting.seconds = 4;
  SilentProgress p({InstallPhase::StoppingProcesses, 0, 100, waiting}, "D:\\Velmor");
  EXPECT_EQ(p.install_directory(), "D:\\Velmor\\");
  EXPECT_EQ(p.status_text(), platform::wait_status_text(waiting));
  EXPECT_TRUE(p.close_allowed());

  p.update({InstallPhase::Writing, 50, 100, std::nullopt});
  EXPECT_EQ(p.status_text(), "正在写入程序文件...");
  EXPECT_EQ(p.percentage(), 53);
  EXPECT_FALSE(p.close_allowed());  // files are changing: too late to cancel

  p.update({InstallPhase::Preparing, 10, 100, std::nullopt});
  EXPECT_TRUE(p.close_allowed());
  p.start_cancelling();
  EXPECT_EQ(p.status_text(), "正在取消安装...");
  EXPECT_FALSE(p.close_allowed());
  p.update({InstallPhase::StoppingProcesses, 0, 100, waiting});
  EXPECT_EQ(p.status_text(), "正在取消安装...");  // drained, not shown
  EXPECT_EQ(displayed_directory("D:\\Velmor/"), "D:\\Velmor/");
}

}  // namespace
}  // namespace velmor::app
