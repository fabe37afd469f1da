/*
 * Starts an install worker on a fake run and checks what arrives through its channel and through
 * its log and end callbacks. The fake reports progress three times and then fails; the test drains
 * the channel until it closes, and only then looks at the recorded events.
 */
#include "installer-app/install_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace velmor::app {
namespace {

using platform::InstallPhase;
using platform::InstallProgress;

// Receives everything the worker sends until the channel closes.
std::vector<WorkerMessage> drain(base::Receiver<WorkerMessage>& receiver) {
  // recv gives an empty result once the channel is closed and emptied, which ends the loop; a
  // worker that kept its channel open would hang the test here.
  std::vector<WorkerMessage> out;
  while (auto m = receiver.recv()) out.push_back(std::move(*m));
  return out;
}

TEST(InstallWorker, ForwardsChangedProgressThenTheOutcomeThenEnds) {
  // Callbacks may arrive on the worker's thread while the test runs on its own, so events is
  // touched only under this lock.
  std::mutex guard;
  std::vector<std::string> events;
  const auto note = [&](std::string what) {
    std::lock_guard lock(guard);
    events.push_back(std::move(what));
  };
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  const InstallRun run = [&](const platform::InstallRequest& request,
                             const platform::InstallSinks& sinks) -> InstallStatus {
    EXPECT_EQ(request.install_directory, std::filesystem::path("D:/Velmor"));
    EXPECT_EQ(sinks.cancel, cancel);
    sinks.log("install step");
    (void)sinks.progress(InstallProgress{InstallPhase::Writing, 0, 1000, std::nullopt});
    (void)sinks.progress(InstallProgress{InstallPhase::Writing, 0, 1000, std::nullopt});  // nothing new: not sent
    (void)sinks.progress(InstallProgress{InstallPhase::Writing, 500, 1000, std::nullopt});
    return std::unexpected(platform::InstallError{InstallPhase::Writing, platform::InstallErrorKind::Other, "full"});
  };
  platform::InstallRequest request;
  request.install_directory = "D:/Velmor";
  InstallWorkerSinks sinks;
  sinks.log = [&](std::string_view line) { note(std::string(line)); };
  // Two log lines are expected from three reports: 0 of 1000 opens the phase, its repeat adds
  // nothing, and 500 of 1000 is 50 percent, a new tens digit.
  sinks.log_progress = true;
  sinks.on_end = [&] { note("ended"); };
  auto receiver = start_install_worker(run, request, cancel, std::move(sinks));
  ASSERT_TRUE(receiver) << receiver.error();

  const auto messages = drain(*receiver);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(std::get<InstallProgress>(messages[0]).done, 0u);
  EXPECT_EQ(std::get<InstallProgress>(messages[1]).done, 500u);
  const auto& outcome = std::get<InstallStatus>(messages[2]);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text, "full");

  std::lock_guard lock(guard);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "install step");
  // Draining stops when the channel closes, and this is read right after, so on_end has to run
  // before the close and after every other logged line.
  EXPECT_EQ(events.back(), "ended");
  // The progress lines of the log, one a new phase or tens digit.
  EXPECT_EQ(
      std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.starts_with("install phase "); }),
      2);
}

}  // namespace
}  // namespace velmor::app
