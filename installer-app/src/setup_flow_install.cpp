// The setup flow's install: the checks before it, the worker followed to
// its outcome, the cancel, and the return to the custom page after a
// refusal or failure.
#include "installer-app/failure_report.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-app/setup_flow.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

using renderer::Page;
using ui::WindowAction;
namespace stage = setup_stage;

void SetupFlow::start_install() {
  page_ = Page::Installing;
  if (!disk_space_allows()) return;
  if (std::holds_alternative<stage::Choosing>(stage_)) return launch_worker(std::nullopt);
  if (auto* downloaded = std::get_if<stage::Downloaded>(&stage_)) return launch_worker(std::move(downloaded->artifact));
  // The download has not finished: wait for it, after a new attempt when the
  // last one failed.
  effects_.log("install waits for the download");
  if (std::holds_alternative<stage::DownloadFailed>(stage_)) start_download();
  if (!fatal_) await_download();
}

// The disk-space check; a refusal returns to the custom page with its report.
bool SetupFlow::disk_space_allows() {
  const auto required = required_bytes_;
  if (required == 0) return true;
  const auto free = effects_.free_space(directory_);
  if (!free) return true;
  const auto needed = needed_disk_space(required);
  if (*free >= needed) return true;
  effects_.log("installation refused: " + std::to_string(*free) + " bytes free, " + std::to_string(needed) +
               " bytes required");
  return_to_custom(std::string(kDiskSpaceStatus));
  notify(disk_space_warning(needed, *free), ui::kQuestionCaption, "disk space notification failed: ");
  return false;
}

// From Choosing or Downloaded, which a worker that could not start leaves
// as it was.
void SetupFlow::launch_worker(std::optional<DownloadArtifact> artifact) {
  auto request = settings_.request;
  if (artifact) {
    request.source = artifact->source;
    request.manifest = artifact->manifest;
  }
  request.install_directory = directory_;
  // Unattended, an unset choice leaves what the installation has as it is.
  if (!policy_.unattended) {
    request.choices.startup = startup_ ? base::TriState::Yes : base::TriState::No;
    request.choices.desktop_shortcut = desktop_shortcut_ ? base::TriState::Yes : base::TriState::No;
  }
  status_ = installing_status(settings_.display_name);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto worker = effects_.start_install(std::move(request), cancel);
  if (!worker) {
    if (artifact) stage_ = stage::Downloaded{std::move(*artifact)};
    return fail_to_start_worker(worker.error());
  }
  stage_ = stage::Installing{std::move(*worker), InstallCancel(std::move(cancel)), 0, std::move(artifact)};
}

std::optional<WindowAction> SetupFlow::drain_worker() {
  while (auto* installing = std::get_if<stage::Installing>(&stage_)) {
    std::optional<WorkerMessage> message;
    const auto got = installing->worker.try_recv(message);
    if (got == base::TryRecv::Empty) break;
    if (got == base::TryRecv::Disconnected) {
      message = WorkerMessage(platform::refused("installer worker disconnected"));
    }
    // The stage may change here, which ends the worker's receiver.
    if (apply(std::move(*message))) return WindowAction::Close;
    if (fatal_) return WindowAction::Redraw;
  }
  return std::nullopt;
}

bool SetupFlow::apply(WorkerMessage message) {
  auto& installing = std::get<stage::Installing>(stage_);
  if (auto* event = std::get_if<platform::InstallProgress>(&message)) {
    installing.percentage = progress_percentage(*event);
    installing.cancel.observe(*event);
    if (!installing.cancel.cancelling()) status_ = progress_status_text(*event);
    return false;
  }
  auto& outcome = std::get<InstallStatus>(message);
  auto artifact = std::move(installing.artifact);
  if (outcome) return installed(std::move(artifact));
  if (installing.cancel.cancelling()) return true;
  // The artifact stays for the next attempt.
  if (policy_.unattended) {
    stage_ = stage::EndingAfterReport{};
  } else if (artifact) {
    stage_ = stage::Downloaded{std::move(*artifact)};
  } else {
    stage_ = stage::Choosing{};
  }
  report_failure(outcome.error());
  return false;
}

// True when the window closes: unattended, the client starts at once; the
// window stays only to show that it did not.
bool SetupFlow::installed(std::optional<DownloadArtifact> artifact) {
  stage_ = stage::Installed{};
  page_ = Page::Complete;
  if (artifact) {
    if (auto discarded = effects_.discard_download(*artifact); !discarded) {
      effects_.log("downloaded installer cleanup failed: " + discarded.error());
    }
  }
  return policy_.unattended && start_application() == WindowAction::Close;
}

// The close button while the worker runs: once files are being written
// without a wait, a cancel could only leave a half-written installation
// behind, so it does nothing then.
WindowAction SetupFlow::cancel_install() {
  auto* installing = std::get_if<stage::Installing>(&stage_);
  if (!installing || !installing->cancel.request([this](std::string_view question) { return ask(question); })) {
    return WindowAction::Nothing;
  }
  status_ = kCancellingStatus;
  return WindowAction::Redraw;
}

// A refused or failed attempt: the user may change the choices and retry.
void SetupFlow::return_to_custom(std::string status) {
  page_ = Page::Custom;
  status_ = std::move(status);
  refresh_space_text();
}

void SetupFlow::report_failure(const platform::InstallError& error) {
  effects_.log("interactive installation worker failed: " + error.text);
  const auto report = install_failure_report(error.text, error.phase, settings_.log_path);
  return_to_custom(install_failure_status(error.phase));
  notify(report, kFailureCaption, "install failure notification failed: ");
}

}  // namespace velmor::app
