#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "installer-app/install_location.hpp"
#include "installer-app/install_worker.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-app/setup_flow.hpp"
#include "installer-app/setup_window_scene.hpp"
#include "installer-app/win/interactive_setup.hpp"
#include "installer-base/os_string.hpp"
#include "installer-windows-ui/desktop_shell.hpp"
#include "installer-windows-ui/dialogs.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "installer-windows-ui/layered_window.hpp"
#include "installer-windows-ui/win/folder_picker.hpp"

namespace velmor::app {

namespace {

base::Result<bool> yes(base::Result<ui::Answer> answer) {
  if (!answer) return base::fail(answer.error());
  return *answer == ui::Answer::Yes;
}

// The probe asks the volume's device, which can take a while on a sleeping
// disk: off the window's thread. A slot nobody reads any more is dropped.
DriveProbe start_drive_probe(const std::filesystem::path& directory) {
  auto [writer, slot] = base::OneSlot<DriveKind>::make();
  try {
    std::thread([writer = std::move(writer), directory]() mutable { writer.write(drive_kind(directory)); }).detach();
  } catch (const std::system_error&) {
    // No thread: the kind stays unknown, which the page shows as such.
  }
  return slot;
}

// The workers this window started: when the window goes away while one still
// writes program files (a window failure), it is asked to stop where it still
// may and waited for, so that neither the lock nor the process ends under it.
class Workers {
 public:
  std::function<void()> started(std::shared_ptr<std::atomic<bool>> cancel) {
    std::lock_guard lock(mutex_);
    ++running_;
    cancels_.push_back(std::move(cancel));
    return [this] {
      std::lock_guard lock(mutex_);
      --running_;
      ended_.notify_all();
    };
  }
  void cancel_and_wait() {
    std::unique_lock lock(mutex_);
    for (const auto& cancel : cancels_) cancel->store(true);
    ended_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
  std::vector<std::shared_ptr<std::atomic<bool>>> cancels_;
};

SetupEffects windows_effects(Workers& workers) {
  SetupEffects e;
  e.ask = [](std::string_view question) { return yes(ui::ask_confirmation_question(question)); };
  e.free_space = [](const std::filesystem::path& directory) -> std::optional<std::uint64_t> {
    auto free = free_space(directory);
    if (!free) return std::nullopt;
    return *free;
  };
  e.show_warning = [](std::string_view text, std::string_view caption) {
    return ui::show_warning_notice(text, caption);
  };
  e.log = [](std::string_view line) { append_log_line(line); };
  e.start_install = [&workers](platform::InstallRequest request, std::shared_ptr<std::atomic<bool>> cancel) {
    auto on_end = workers.started(cancel);
    auto started = start_install_worker(std::move(request), std::move(cancel), ProgressLines::Omitted, on_end);
    if (!started) on_end();
    return started;
  };
  e.pick_folder = [] { return ui::pick_folder(); };
  e.open_address = [](std::string_view address) { return ui::open_https_address(address); };
  e.launch = [](const std::filesystem::path& program) { return ui::start_program(program); };
  e.probe_drive = start_drive_probe;
  e.now = [] { return std::chrono::steady_clock::now(); };
  return e;
}

// The flow lives as long as the window, so that a download still running
// stops when the window closes; the install workers are waited for after.
base::Status run_setup_window(PreparedInstall prepared, SetupMode mode, std::optional<DownloadRun> download) {
  SetupSettings settings;
  settings.request = std::move(prepared.request);
  settings.display_name = prepared.display_name;
  settings.required_bytes = prepared.total_bytes;
  settings.log_path = base::os_to_utf8_lossy(log_path().native());
  settings.mode = mode;
  ui::GdiTextDrawer text;
  Workers workers;
  auto effects = windows_effects(workers);
  if (download && setup_policy(mode).downloads) {
    effects.start_download = [run = std::move(*download), configuration = settings.request.configuration](
                                 std::shared_ptr<std::atomic<bool>> cancel) {
      return start_download_worker(run, configuration, std::move(cancel),
                                   [](std::string_view line) { append_log_line(line); });
    };
    // Deleted through the file the download verified; it goes once the
    // install worker has let go of it too.
    effects.discard_download = [](const DownloadArtifact& artifact) { return artifact.source.file->delete_on_close(); };
  }
  const auto shown = [&] {
    SetupFlow flow(std::move(settings), effects);
    return ui::run_window(prepared.title, std::make_unique<SetupWindowScene>(flow, prepared.skin, text, effects.now));
  }();
  workers.cancel_and_wait();
  if (!shown) return base::fail(shown.error().text());
  return {};
}

}  // namespace

base::Status run_interactive_setup(PreparedInstall prepared) {
  return run_setup_window(std::move(prepared), SetupMode::LocalPayload, std::nullopt);
}

base::Status run_interactive_setup(PreparedInstall prepared, SetupMode mode, DownloadRun download) {
  return run_setup_window(std::move(prepared), mode, std::move(download));
}

}  // namespace velmor::app
