#pragma once
// The state behind the setup window and what every click, key and tick does
// to it: consent, the custom choices, the folder, the download in front of
// the install where the mode has one, the disk-space check, the install
// worker followed to its end, the failure report, the cancel and the start
// of the installed client. Portable and draws nothing: every effect is
// injected and SetupWindowScene draws the state, so the whole flow is tested
// natively.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "installer-app/download_message.hpp"
#include "installer-app/download_speed.hpp"
#include "installer-app/install_cancel.hpp"
#include "installer-app/setup_effects.hpp"
#include "installer-app/setup_mode.hpp"
#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

// What the flow starts from; it does not change while the flow runs.
struct SetupSettings {
  // The prepared request: source, manifest, configuration, the chosen
  // directory and choices (startup and desktop shortcut resolved to Yes or No).
  platform::InstallRequest request;
  std::string display_name;  // of the branding profile
  // Known in advance for a local payload; a download reports its own.
  std::uint64_t required_bytes = 0;
  std::string log_path;  // named in failure reports
  SetupMode mode = SetupMode::LocalPayload;
};

// The space line of the custom page; `free_bytes` is nothing when unknown.
std::string space_text(std::uint64_t required_bytes, std::optional<std::uint64_t> free_bytes);

// The folder a user picked, made the installation directory: kept when its
// last component already is `install_directory_name` (ASCII letter case
// aside), otherwise joined with it.
std::filesystem::path directory_from_folder(const std::filesystem::path& folder,
                                            std::string_view install_directory_name);

// What the flow is doing or waiting for, whichever page shows; the order of
// SetupFlow's stage variant.
enum class SetupStage {
  Choosing,          // no download: the pages before an install, and after a refused or failed one
  Downloading,       // choosing while the download runs
  Downloaded,        // choosing with the download at hand
  DownloadFailed,    // choosing after the last attempt failed: the next install starts another
  AwaitingDownload,  // the install was asked for and starts when the download ends
  Installing,        // the install worker runs
  Installed,         // the complete page
  EndingAfterReport  // an unattended failure: the window closes once its report has been shown
};

namespace setup_stage {

// One download attempt: dropped, it asks its worker to stop.
class DownloadAttempt {
 public:
  DownloadAttempt(base::Receiver<DownloadMessage> messages, std::shared_ptr<std::atomic<bool>> cancel)
      : messages_(std::move(messages)), cancel_(std::move(cancel)) {}
  DownloadAttempt(DownloadAttempt&&) = default;
  DownloadAttempt& operator=(DownloadAttempt&& other) noexcept;
  ~DownloadAttempt();

  base::Receiver<DownloadMessage>& messages() { return messages_; }
  // The attempt's own percentage; none of an earlier attempt's.
  std::uint64_t percentage = 0;
  DownloadSpeed speed;
  std::optional<std::string> speed_text;

 private:
  base::Receiver<DownloadMessage> messages_;
  std::shared_ptr<std::atomic<bool>> cancel_;
};

struct Choosing {};
struct Downloading {
  DownloadAttempt attempt;
};
struct Downloaded {
  DownloadArtifact artifact;
};
struct DownloadFailed {
  std::string error;
};
struct AwaitingDownload {
  DownloadAttempt attempt;
};
struct Installing {
  base::Receiver<WorkerMessage> worker;  // until its outcome
  InstallCancel cancel;
  std::uint8_t percentage = 0;
  // What it installs from, deleted once installed; kept for a retry.
  std::optional<DownloadArtifact> artifact;
};
struct Installed {};
struct EndingAfterReport {};

}  // namespace setup_stage

class SetupFlow {
 public:
  SetupFlow(SetupSettings settings, SetupEffects effects);
  SetupFlow(const SetupFlow&) = delete;
  SetupFlow& operator=(const SetupFlow&) = delete;

  // A click, key or assistive program on `region` of the current page, or
  // (nothing) a click beside every region; a region the page lacks does
  // nothing. The answer is what the window does next.
  ui::WindowAction activate(std::optional<renderer::RegionKind> region);
  // Alt+F4 or the taskbar: what the close button does.
  ui::WindowAction close_request();
  // The window's timer: a box that waits, the drive probe, the download's
  // and the install worker's messages. Redraw only when what is shown changed.
  ui::WindowAction tick();

  SetupStage stage() const { return static_cast<SetupStage>(stage_.index()); }
  renderer::Page page() const { return page_; }
  bool privacy_agreed() const { return privacy_agreed_; }
  bool startup() const { return startup_; }
  bool desktop_shortcut() const { return desktop_shortcut_; }
  const std::filesystem::path& install_directory() const { return directory_; }
  renderer::DriveKind drive_kind() const { return drive_kind_; }
  const std::string& status_text() const { return status_; }
  const std::string& space_line() const { return space_; }
  std::uint8_t percentage() const;
  // The payload's size as last known.
  std::uint64_t required_bytes() const { return required_bytes_; }
  bool cancelling() const;
  // The close button asks nothing now: the install may no longer be cancelled.
  bool close_inert() const;
  // A box, question or picker of the flow is open: its modal loop still
  // delivers ticks and input, which wait until it returns.
  bool modal() const { return modal_; }
  // Once set, the window closes and the run fails with the text.
  const std::optional<std::string>& fatal_error() const { return fatal_; }
  // The fatal error ends the process with its own text (a worker that could
  // not be started), not as a failure of the window.
  bool fatal_ends_run() const { return fatal_ends_run_; }
  // Every text the page shows.
  renderer::SetupSceneTexts scene_texts() const;

 private:
  using Stage = std::variant<setup_stage::Choosing, setup_stage::Downloading, setup_stage::Downloaded,
                             setup_stage::DownloadFailed, setup_stage::AwaitingDownload, setup_stage::Installing,
                             setup_stage::Installed, setup_stage::EndingAfterReport>;
  static_assert(std::variant_size_v<Stage> == static_cast<std::size_t>(SetupStage::EndingAfterReport) + 1);

  class ModalScope;
  struct Notice {
    std::string text;
    std::string_view caption;
    std::string failure_line;  // logged before the error when the box fails
  };

  ui::WindowAction act_on(renderer::RegionKind region);
  ui::WindowAction close();
  // Runs `effect`, which shows a box, question or picker, inside a ModalScope.
  template <typename Effect>
  auto while_modal(Effect&& effect);
  base::Result<bool> ask(std::string_view question);
  void notify(std::string text, std::string_view caption, std::string failure_line);
  ui::WindowAction show_notice();
  ui::WindowAction primary();
  ui::WindowAction browse();
  ui::WindowAction open_privacy_policy();
  ui::WindowAction start_application();
  bool take_drive_kind();
  void start_install();
  bool disk_space_allows();
  void launch_worker(std::optional<DownloadArtifact> artifact);
  // Applies the worker's messages; an action when the tick ends with it.
  std::optional<ui::WindowAction> drain_worker();
  // Applies one worker message; true when the window must close.
  bool apply(WorkerMessage message);
  bool installed(std::optional<DownloadArtifact> artifact);
  ui::WindowAction cancel_install();
  void start_download();
  void await_download();
  setup_stage::DownloadAttempt* running_download();
  void drain_download();
  void apply(DownloadMessage message);
  void download_finished(DownloadArtifact artifact);
  void download_failed(std::string error);
  void show_waiting(const setup_stage::DownloadAttempt& attempt);
  void return_to_custom(std::string status);
  void set_directory(std::filesystem::path directory);
  void refresh_space_text();
  void report_failure(const platform::InstallError& error);
  ui::WindowAction fail(std::string text);
  void fail_to_start_worker(std::string text);

  const SetupSettings settings_;
  const SetupPolicy policy_;
  SetupEffects effects_;

  Stage stage_;
  renderer::Page page_ = renderer::Page::Welcome;
  bool privacy_agreed_ = false;
  bool startup_ = false;
  bool desktop_shortcut_ = false;
  std::filesystem::path directory_;
  renderer::DriveKind drive_kind_ = renderer::DriveKind::Unknown;
  DriveProbe probe_;
  std::string status_;
  std::string space_;
  // What the download reported of the release, kept across attempts.
  std::uint64_t required_bytes_ = 0;
  std::optional<std::string> release_version_;
  std::optional<std::string> fatal_;
  bool fatal_ends_run_ = false;
  bool modal_ = false;
  std::optional<Notice> notice_;
};

}  // namespace velmor::app
