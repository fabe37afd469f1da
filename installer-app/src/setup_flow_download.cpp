// The setup flow's download in front of the install (online installer,
// in-place update): attempts, their progress, the wait for them.
#include "installer-app/failure_report.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-app/setup_flow.hpp"
#include "installer-download/progress_pacer.hpp"

namespace velmor::app {

namespace stage = setup_stage;

stage::DownloadAttempt& stage::DownloadAttempt::operator=(DownloadAttempt&& other) noexcept {
  if (this == &other) return *this;
  if (cancel_) cancel_->store(true);
  messages_ = std::move(other.messages_);
  cancel_ = std::move(other.cancel_);
  percentage = other.percentage;
  speed = std::move(other.speed);
  speed_text = std::move(other.speed_text);
  return *this;
}

stage::DownloadAttempt::~DownloadAttempt() {
  // Dropping the receiver stops the worker too; the flag stops it sooner.
  if (cancel_) cancel_->store(true);
}

// A new attempt, from Choosing after a failed one or when the flow starts.
void SetupFlow::start_download() {
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto messages = effects_.start_download(cancel);
  if (!messages) return fail_to_start_worker(messages.error());
  stage_ = stage::Downloading{stage::DownloadAttempt(std::move(*messages), std::move(cancel))};
}

// From Downloading: the install starts when the download has finished.
void SetupFlow::await_download() {
  auto* downloading = std::get_if<stage::Downloading>(&stage_);
  if (!downloading) return;
  stage_ = stage::AwaitingDownload{std::move(downloading->attempt)};
  show_waiting(std::get<stage::AwaitingDownload>(stage_).attempt);
}

void SetupFlow::show_waiting(const stage::DownloadAttempt& attempt) {
  status_ = download_wait_status(attempt.percentage);
}

stage::DownloadAttempt* SetupFlow::running_download() {
  if (auto* downloading = std::get_if<stage::Downloading>(&stage_)) return &downloading->attempt;
  if (auto* awaiting = std::get_if<stage::AwaitingDownload>(&stage_)) return &awaiting->attempt;
  return nullptr;
}

void SetupFlow::drain_download() {
  while (!fatal_) {
    auto* attempt = running_download();
    if (!attempt) return;
    std::optional<DownloadMessage> message;
    const auto got = attempt->messages().try_recv(message);
    if (got == base::TryRecv::Empty) return;
    if (got == base::TryRecv::Disconnected) {
      message = DownloadMessage(app::DownloadFailed{"installer download worker disconnected"});
    }
    apply(std::move(*message));
  }
}

void SetupFlow::apply(DownloadMessage message) {
  auto& attempt = *running_download();
  if (auto* release = std::get_if<ReleaseResolved>(&message)) {
    required_bytes_ = release->size;
    release_version_ = release->version;
    refresh_space_text();
  } else if (auto* progress = std::get_if<DownloadProgress>(&message)) {
    const auto received = progress->received.value_or(0);
    attempt.percentage = download::download_percentage(received, progress->total);
    if (progress->received) {
      const auto now = effects_.now();
      attempt.speed.add(now, received);
      if (const auto speed = attempt.speed.bytes_per_second(now)) attempt.speed_text = speed_text(*speed);
    }
    if (stage() == SetupStage::AwaitingDownload) show_waiting(attempt);
  } else if (auto* finished = std::get_if<DownloadFinished>(&message)) {
    download_finished(std::move(finished->artifact));
  } else {
    download_failed(std::move(std::get<app::DownloadFailed>(message).error));
  }
}

void SetupFlow::download_finished(DownloadArtifact artifact) {
  const bool awaited = stage() == SetupStage::AwaitingDownload;
  required_bytes_ = artifact.total_size;
  refresh_space_text();
  stage_ = stage::Downloaded{std::move(artifact)};
  // The wait is over: the install starts, or the custom page says why not.
  if (!awaited || (!policy_.unattended && !disk_space_allows())) return;
  launch_worker(std::move(std::get<stage::Downloaded>(stage_).artifact));
}

void SetupFlow::download_failed(std::string error) {
  const bool awaited = stage() == SetupStage::AwaitingDownload;
  if (awaited && policy_.unattended) {
    stage_ = stage::EndingAfterReport{};
  } else {
    stage_ = stage::DownloadFailed{error};
  }
  // Unasked for, a failure shows nothing: the next install retries.
  if (!awaited) return;
  const auto report = download_failure_report(error, settings_.log_path);
  return_to_custom(std::string(kDownloadFailureStatus));
  notify(report, kFailureCaption, "download failure notification failed: ");
}

}  // namespace velmor::app
