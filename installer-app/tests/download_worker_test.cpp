/*
 * Checks the worker that runs one download and passes what it reports through a channel as
 * messages. The fixture hands it a callable in place of a real download, the active configuration,
 * a shared cancel flag and a log callback, then receives until the channel ends. One test covers
 * forwarding, cancelling and failure, the other the examination of a stored file.
 */
#include "installer-app/download_worker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

class DownloadWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { configuration_ = presentation::load_active_configuration().value(); }

  // Every message of one attempt, to the end of the channel.
  std::vector<DownloadMessage> run(DownloadRun download) {
    // The callback may run on another thread than the test, so it takes the lock before it touches
    // the log.
    auto receiver = start_download_worker(std::move(download), configuration_, cancel_, [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      log_.emplace_back(line);
    });
    EXPECT_TRUE(receiver);
    std::vector<DownloadMessage> messages;
    while (auto message = receiver->recv()) messages.push_back(std::move(*message));
    return messages;
  }

  presentation::ApplicationConfiguration configuration_;
  // Held by the test and the worker together; a test that wants a cancelled attempt sets it before
  // run().
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The observer forwards release and progress and reads the cancel flag; a
// failure ends the attempt with its text and its log line.
TEST_F(DownloadWorkerTest, ForwardsWhatTheDownloadReportsAndItsFailure) {
  // Set before the start, so the result does not depend on timing. The text "not cancelled" would
  // show that the flag did not reach the observer.
  cancel_->store(true);
  const auto messages = run([](download::DownloadObserver& observer) -> base::Result<download::DownloadedInstaller> {
    download::ResolvedRelease release;
    release.version = "6.1.0";
    release.size = 1000;
    observer.release_resolved(release);
    observer.progress({std::nullopt, 1000});
    observer.progress({500, 1000});
    if (observer.is_cancelled()) return base::fail("installer download cancelled");
    return base::fail("not cancelled");
  });
  // One release, two progress reports and one failure arrive in the order they were made, with the
  // failure last.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(std::get<ReleaseResolved>(messages[0]).version, "6.1.0");
  // An unknown received count stays empty and does not turn into 0.
  EXPECT_FALSE(std::get<DownloadProgress>(messages[1]).received);
  EXPECT_EQ(std::get<DownloadProgress>(messages[2]).received, 500u);
  EXPECT_EQ(std::get<DownloadFailed>(messages[3]).error, "installer download cancelled");
  // The whole log is compared: the failure is written once, and release and progress leave no
  // line.
  EXPECT_EQ(log_, std::vector<std::string>{"online installer download failed: installer download cancelled"});
}

// A stored file that is not an installer fails its examination the same way,
// and is not kept.
TEST_F(DownloadWorkerTest, TheStoredFileIsExamined) {
  test_support::TempDirectory dir("download-worker");
  const auto path = dir.path() / "digest.bin";
  bundle::testing::write_file(path, bundle::testing::Bytes(4096, 0));
  const auto messages = run([&](download::DownloadObserver&) -> base::Result<download::DownloadedInstaller> {
    auto file = base::InputFile::open_locked(path);
    if (!file) return base::fail(file.error());
    download::DownloadedInstaller stored;
    stored.release.version = "6.1.0";
    stored.path = path;
    stored.file = std::make_shared<const base::InputFile>(std::move(*file));
    return stored;
  });
  // The callable succeeds and reports nothing, so the one message comes from the examination that
  // follows it.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(std::get<DownloadFailed>(messages[0]).error, "downloaded installer does not contain a payload bundle");
  EXPECT_EQ(log_.back(), "online installer download failed: downloaded installer does not contain a payload bundle");
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace velmor::app
