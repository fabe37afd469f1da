// The setup window's side of the install: the checks before it, the worker
// followed to its outcome, the cancel, and the return to the custom page
// after a refusal or failure.
#include "installer-app/failure_report.hpp"
#include "installer-app/install_progress.hpp"
#include "installer-app/setup_controller.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

using renderer::Page;
using ui::WindowAction;

bool SetupController::cancelling() const {
  const auto* installing = std::get_if<Installing>(&stage_);
  return installing && installing->cancel.cancelling();
}

void SetupController::start_install() {
  show_page(Page::Installing);
  if (fatal_) return;
  if (!disk_space_allows()) return;
  if (!downloads() || artifact_) {
    launch_worker();
    return;
  }
  // The download has not finished: wait for it, after a new attempt when the
  // last one failed.
  stage_ = AwaitingDownload{};
  effects_.log("install waits for the download");
  if (download_error_) start_download();
  show_waiting();
}

// The disk-space check; a refusal returns to the custom page with its report.
bool SetupController::disk_space_allows() {
  const auto required = settings_.required_bytes;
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

void SetupController::launch_worker() {
  auto request = settings_.request;
  if (artifact_) {
    request.source = artifact_->source;
    request.manifest = artifact_->manifest;
  }
  request.install_directory = directory_;
  // Unattended, an unset choice leaves what the installation has as it is.
  if (!settings_.unattended) {
    request.choices.startup = startup_ ? base::TriState::Yes : base::TriState::No;
    request.choices.desktop_shortcut = desktop_shortcut_ ? base::TriState::Yes : base::TriState::No;
  }
  percentage_ = 0;
  status_ = installing_status(settings_.display_name);
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto worker = effects_.start_install(std::move(request), cancel);
  if (!worker) return fail_to_start_worker(worker.error());
  stage_ = Installing{std::move(*worker), InstallCancel(std::move(cancel))};
}

std::optional<WindowAction> SetupController::drain_worker() {
  while (auto* installing = std::get_if<Installing>(&stage_)) {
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

bool SetupController::apply(WorkerMessage message) {
  auto& installing = std::get<Installing>(stage_);
  if (auto* event = std::get_if<platform::InstallProgress>(&message)) {
    percentage_ = progress_percentage(*event);
    installing.cancel.observe(*event);
    if (!installing.cancel.cancelling()) status_ = progress_status_text(*event);
    return false;
  }
  auto& outcome = std::get<InstallOutcome>(message);
  if (outcome) {
    stage_ = Installed{};
    percentage_ = 100;
    show_page(Page::Complete);
    if (artifact_) {
      if (auto discarded = effects_.discard_download(*artifact_); !discarded) {
        effects_.log("downloaded installer cleanup failed: " + discarded.error());
      }
      artifact_.reset();
    }
    // Unattended, the client starts at once; the window stays only to show
    // that it did not.
    return settings_.unattended && start_application() == WindowAction::Close;
  }
  if (installing.cancel.cancelling()) return true;
  report_failure(outcome.error());
  if (settings_.unattended) stage_ = EndingAfterReport{};
  return false;
}

// The close button while the worker runs: once files are being written
// without a wait, a cancel could only leave a half-written installation
// behind, so it does nothing then.
WindowAction SetupController::cancel_install() {
  auto* installing = std::get_if<Installing>(&stage_);
  if (!installing || !installing->cancel.request([this](std::string_view question) { return ask(question); })) {
    return WindowAction::Nothing;
  }
  status_ = kCancellingStatus;
  return WindowAction::Redraw;
}

// A refused or failed attempt: the user may change the choices and retry.
void SetupController::return_to_custom(std::string status) {
  stage_ = Choosing{};
  show_page(Page::Custom);
  status_ = std::move(status);
  refresh_space_text();
}

void SetupController::report_failure(const platform::InstallError& error) {
  effects_.log("interactive installation worker failed: " + error.text);
  const auto report = install_failure_report(error.text, error.phase, settings_.log_path);
  return_to_custom(install_failure_status(error.phase));
  notify(report, kFailureCaption, "install failure notification failed: ");
}

}  // namespace velmor::app
