#include "installer-app/download_worker.hpp"

#include <system_error>
#include <thread>

#include "installer-app/delta_change.hpp"
#include "installer-app/download_examination.hpp"
#include "installer-download/delta_choice.hpp"

namespace velmor::app {

namespace {

// Holds references to the thread closure's own captures, so it must not outlive the closure. Its
// log calls happen on the worker thread.
class ForwardingObserver : public download::DownloadObserver {
 public:
  ForwardingObserver(base::Sender<DownloadMessage>& sender, const std::shared_ptr<std::atomic<bool>>& cancel,
                     const std::function<void(std::string_view)>& log)
      : sender_(sender), cancel_(cancel), log_(log) {}

  bool is_cancelled() override { return cancel_->load(); }
  void log(std::string_view line) override { log_(line); }
  void release_resolved(const download::ResolvedRelease& release) override {
    sender_.send(ReleaseResolved{release.version, release.size});
  }
  void progress(const download::ProgressReport& report) override {
    sender_.send(DownloadProgress{report.received, report.total});
  }

 private:
  base::Sender<DownloadMessage>& sender_;
  const std::shared_ptr<std::atomic<bool>>& cancel_;
  const std::function<void(std::string_view)>& log_;
};

}  // namespace

base::Result<base::Receiver<DownloadMessage>> start_download_worker(
    DownloadRun run, presentation::ApplicationConfiguration configuration, std::shared_ptr<std::atomic<bool>> cancel,
    std::function<void(std::string_view line)> log) {
  auto [sender, receiver] = base::make_channel<DownloadMessage>();
  try {
    std::thread([run = std::move(run), configuration = std::move(configuration), sender = std::move(sender),
                 cancel = std::move(cancel), log = std::move(log)]() mutable {
      ForwardingObserver observer(sender, cancel, log);
      auto stored = run(observer);
      if (stored && stored->delta) {
        auto delta = examine_delta(*stored, configuration);
        if (delta) {
          delta->directory = stored->directory;
          sender.send(DownloadFinished{std::move(*delta)});
          return;
        }
        // Nothing is changed yet: the full package instead, in this attempt.
        log(download::full_package_line(delta.error()));
        (void)stored->file->delete_on_close();
        stored = stored->full_package ? stored->full_package(observer)
                                      : base::Result<download::DownloadedInstaller>(
                                            base::fail("the full package of the release is not known"));
      }
      auto artifact = stored ? examine_download(stored->path, stored->file, stored->release.version, configuration)
                             : base::Result<DownloadArtifact>(base::fail(stored.error()));
      if (!artifact) {
        // Verified bytes that are not an installer for this client are not
        // kept for the next attempt to reuse.
        if (stored) {
          if (auto removed = stored->file->delete_on_close(); !removed) {
            log("downloaded installer cleanup failed: " + removed.error());
          }
        }
        log("online installer download failed: " + artifact.error());
        sender.send(DownloadFailed{artifact.error()});
        return;
      }
      artifact->directory = stored->directory;
      sender.send(DownloadFinished{std::move(*artifact)});
    }).detach();
  } catch (const std::system_error&) {
    return base::fail("failed to spawn thread");
  }
  return std::move(receiver);
}

}  // namespace velmor::app
