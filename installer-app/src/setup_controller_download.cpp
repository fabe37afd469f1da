// The setup window's side of the download in front of the install (online
// installer, in-place update): attempts, their progress, the wait for them.
#include "installer-app/failure_report.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-app/setup_controller.hpp"
#include "installer-download/progress_pacer.hpp"

namespace velmor::app {

// A new download attempt; the previous one, if any, is stopped.
void SetupController::start_download() {
  if (download_cancel_) download_cancel_->store(true);
  download_.reset();
  download_error_.reset();
  // What the last attempt reached is not where this one starts.
  download_percentage_ = 0;
  speed_ = {};
  speed_text_.reset();
  download_cancel_ = std::make_shared<std::atomic<bool>>(false);
  auto messages = effects_.start_download(download_cancel_);
  if (!messages) return fail_to_start_worker(messages.error());
  download_.emplace(std::move(*messages));
}

void SetupController::show_waiting() {
  percentage_ = static_cast<std::uint8_t>(download_percentage_);
  status_ = download_wait_status(download_percentage_);
}

void SetupController::apply(DownloadMessage message) {
  if (auto* release = std::get_if<ReleaseResolved>(&message)) {
    settings_.required_bytes = release->size;
    release_version_ = release->version;
    refresh_space_text();
  } else if (auto* progress = std::get_if<DownloadProgress>(&message)) {
    const auto received = progress->received.value_or(0);
    download_percentage_ = download::download_percentage(received, progress->total);
    if (progress->received) {
      const auto now = effects_.now();
      speed_.add(now, received);
      if (const auto speed = speed_.bytes_per_second(now)) speed_text_ = speed_text(*speed);
    }
    if (waiting_for_download()) show_waiting();
  } else if (auto* finished = std::get_if<DownloadFinished>(&message)) {
    download_.reset();
    artifact_ = std::move(finished->artifact);
    settings_.required_bytes = artifact_->total_size;
    refresh_space_text();
    if (waiting_for_download()) {
      // The wait is over: the install starts, or the custom page says why not.
      stage_ = Choosing{};
      if (!settings_.unattended && !disk_space_allows()) return;
      launch_worker();
    }
  } else {
    download_.reset();
    download_error_ = std::get<DownloadFailed>(message).error;
    if (waiting_for_download()) {
      report_download_failure(*download_error_);
      if (settings_.unattended) stage_ = EndingAfterReport{};
    }
  }
}

void SetupController::drain_downloads() {
  while (download_ && !fatal_) {
    std::optional<DownloadMessage> message;
    const auto got = download_->try_recv(message);
    if (got == base::TryRecv::Empty) return;
    if (got == base::TryRecv::Disconnected)
      message = DownloadMessage(DownloadFailed{"installer download worker disconnected"});
    apply(std::move(*message));
  }
}

void SetupController::report_download_failure(const std::string& error) {
  const auto report = download_failure_report(error, settings_.log_path);
  return_to_custom(std::string(kDownloadFailureStatus));
  notify(report, kFailureCaption, "download failure notification failed: ");
}

}  // namespace velmor::app
