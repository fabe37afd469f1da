#pragma once
// The state behind the setup window and what every click and tick does to
// it: consent, the custom choices, the folder, the disk-space check, the
// install worker followed to its end, the failure report, the cancel and the
// start of the installed client. Portable: every effect is injected, so the
// whole flow is tested natively.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "installer-app/download_message.hpp"
#include "installer-app/download_speed.hpp"
#include "installer-app/install_cancel.hpp"
#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-presentation/configuration.hpp"
#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

// Where the payload comes from; the online installer and the in-place update
// add their download in front of the install. A preview walks the pages of a
// skin and installs nothing, asks nothing.
enum class SetupMode { LocalPayload, OnlineInstaller, InPlaceUpdate, Preview };

using DriveProbe = std::shared_ptr<base::OneSlot<renderer::DriveKind>>;

struct SetupEffects {
  // The confirmation question box: kConsentQuestion, kExitQuestion.
  AskQuestion ask;
  // Nothing when the query fails.
  std::function<std::optional<std::uint64_t>(const std::filesystem::path& directory)> free_space;
  std::function<base::Status(std::string_view text, std::string_view caption)> show_warning;
  std::function<void(std::string_view line)> log;
  // Starts the worker that installs `request`; it sends every progress event
  // and then the outcome. An error: the worker could not be started.
  std::function<base::Result<base::Receiver<WorkerMessage>>(platform::InstallRequest request,
                                                            std::shared_ptr<std::atomic<bool>> cancel)>
      start_install;
  // Starts a download worker (online installer, in-place update); it ends
  // early once `cancel` is set. An error: the worker could not be started.
  std::function<base::Result<base::Receiver<DownloadMessage>>(std::shared_ptr<std::atomic<bool>> cancel)>
      start_download;
  // Deletes the stored download after its install; the artifact's open file
  // is the one that names it.
  std::function<base::Status(const DownloadArtifact& artifact)> discard_download;
  // The folder chosen, or nothing when the picker was cancelled.
  std::function<base::Result<std::optional<std::filesystem::path>>()> pick_folder;
  std::function<base::Status(std::string_view address)> open_address;
  // Starts the program without waiting (never elevated).
  std::function<base::Status(const std::filesystem::path& program)> launch;
  // Starts the drive probe of a directory on a thread of its own.
  std::function<DriveProbe(const std::filesystem::path& directory)> probe_drive;
  std::function<std::chrono::steady_clock::time_point()> now;
};

struct SetupSettings {
  // The prepared request: source, manifest, configuration, the chosen
  // directory and choices (startup and desktop shortcut resolved to Yes or No).
  platform::InstallRequest request;
  std::string skin;
  std::string display_name;  // of the branding profile
  std::uint64_t required_bytes = 0;
  std::string log_path;  // named in failure reports
  SetupMode mode = SetupMode::LocalPayload;
  // The in-place update: agreed, on the installing page from the start, the
  // install begins when the download ends (no disk-space check) with the
  // request's own choices, the client starts and the window closes; a failure
  // is reported, then the window closes.
  bool unattended = false;
};

// The space line of the custom page; `free_bytes` is nothing when unknown.
std::string space_text(std::uint64_t required_bytes, std::optional<std::uint64_t> free_bytes);

// The folder a user picked, made the installation directory: kept when its
// last component already is `install_directory_name` (ASCII letter case
// aside), otherwise joined with it.
std::filesystem::path directory_from_folder(const std::filesystem::path& folder,
                                            std::string_view install_directory_name);

// The sample installation a preview shows (216 MB needed, version 5.1.1).
SetupSettings preview_setup_settings(const presentation::ApplicationConfiguration& configuration, std::string skin);
// Effects for a preview: 216 GB free, the real clock, nothing else.
SetupEffects preview_setup_effects();

class SetupController : public ui::Scene {
 public:
  SetupController(SetupSettings settings, SetupEffects effects, renderer::TextDrawer& text);
  // A download still running is cancelled.
  ~SetupController() override;

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  bool wants_hand_cursor(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_tick() override;
  ui::WindowAction on_close_request() override;
  // Every rule of a click on `region` lives here; a click only finds the region.
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

  // What the tests and the window's title read.
  renderer::Page page() const { return page_; }
  bool privacy_agreed() const { return privacy_agreed_; }
  bool startup() const { return startup_; }
  bool desktop_shortcut() const { return desktop_shortcut_; }
  const std::filesystem::path& install_directory() const { return directory_; }
  renderer::DriveKind drive_kind() const { return drive_kind_; }
  const std::string& status_text() const { return status_; }
  const std::string& space_line() const { return space_; }
  std::uint8_t percentage() const { return percentage_; }
  bool installing() const { return std::holds_alternative<Installing>(stage_); }
  bool downloading() const { return download_.has_value(); }
  bool waiting_for_download() const { return std::holds_alternative<AwaitingDownload>(stage_); }
  std::uint64_t required_bytes() const { return settings_.required_bytes; }
  bool cancelling() const;
  // A box waits for the next tick, so that the page behind it is drawn first.
  bool notice_pending() const { return notice_.has_value(); }
  const std::optional<std::string>& fatal_error() const { return fatal_; }
  renderer::SetupSceneState scene_state() const;
  renderer::SetupSceneTexts scene_texts() const;

 private:
  // What the controller is doing or waiting for, whichever page shows (a
  // preview never leaves Choosing).
  struct Choosing {};  // also after a refused or failed attempt
  // The install was asked for; it starts when the download has finished.
  struct AwaitingDownload {};
  struct Installing {
    base::Receiver<WorkerMessage> worker;  // until its outcome
    InstallCancel cancel;
  };
  struct Installed {};
  // An unattended failure: the window closes once its report has been shown.
  struct EndingAfterReport {};
  using Stage = std::variant<Choosing, AwaitingDownload, Installing, Installed, EndingAfterReport>;

  // A box, question or picker of ours is open: its modal loop still
  // delivers ticks and input, which wait until it returns.
  class ModalScope;
  struct Notice {
    std::string text;
    std::string_view caption;
    std::string failure_line;  // logged before the error when the box fails
  };

  ui::WindowAction close();
  // Runs `effect`, which shows a box, question or picker, inside a ModalScope.
  template <typename Effect>
  auto while_modal(Effect&& effect);
  base::Result<bool> ask(std::string_view question);
  void notify(std::string text, std::string_view caption, std::string failure_line);
  ui::WindowAction show_notice();
  bool toggle(renderer::RegionKind region);
  ui::WindowAction primary();
  ui::WindowAction browse();
  ui::WindowAction open_privacy_policy();
  ui::WindowAction start_application();
  void start_install();
  bool disk_space_allows();
  void launch_worker();
  // Applies the worker's messages; an action when the tick ends with it.
  std::optional<ui::WindowAction> drain_worker();
  ui::WindowAction cancel_install();
  bool downloads() const;
  void start_download();
  void drain_downloads();
  void apply(DownloadMessage message);
  void show_waiting();
  void report_download_failure(const std::string& error);
  std::optional<std::size_t> frame_of(renderer::Page page);
  void show_page(renderer::Page page);
  void return_to_custom(std::string status);
  void set_directory(std::filesystem::path directory);
  void refresh_space_text();
  void report_failure(const platform::InstallError& error);
  ui::WindowAction fail(std::string text);
  void fail_to_start_worker(std::string text);
  // Applies one worker message; true when the window must close.
  bool apply(WorkerMessage message);
  bool animate();

  SetupSettings settings_;
  SetupEffects effects_;
  renderer::TextDrawer& text_;
  std::chrono::steady_clock::time_point start_;

  renderer::Page page_ = renderer::Page::Welcome;
  std::uint64_t frame_ = 0;
  bool privacy_agreed_ = false;
  bool startup_ = false;
  bool desktop_shortcut_ = false;
  std::filesystem::path directory_;
  renderer::DriveKind drive_kind_ = renderer::DriveKind::Unknown;
  DriveProbe probe_;
  std::string status_;
  std::string space_;
  std::uint8_t percentage_ = 0;
  Stage stage_;
  std::optional<std::string> fatal_;
  // A worker that could not be started ends the process with its own text,
  // not as a failure of the window.
  bool fatal_ends_run_ = false;
  bool modal_ = false;
  std::optional<Notice> notice_;

  // Download mode: the attempt running, its cancel flag, what it reported.
  std::optional<base::Receiver<DownloadMessage>> download_;
  std::shared_ptr<std::atomic<bool>> download_cancel_;
  std::optional<DownloadArtifact> artifact_;
  std::optional<std::string> download_error_;
  std::optional<std::string> release_version_;
  std::uint64_t download_percentage_ = 0;
  DownloadSpeed speed_;
  std::optional<std::string> speed_text_;
};

}  // namespace velmor::app
