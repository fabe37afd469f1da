#pragma once
// What the setup flow asks of the world: questions and boxes, the free
// space, the workers, the picker, the browser, the client's start, the drive
// probe and the clock. The Windows wiring gives the real ones; tests record.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "installer-app/download_message.hpp"
#include "installer-app/install_cancel.hpp"
#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-renderer/setup_scene.hpp"

namespace velmor::app {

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
  // Starts a download worker (a mode that downloads); it ends early once
  // `cancel` is set. An error: the worker could not be started.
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
  // Starts the drive probe of a directory on a thread of its own; nothing
  // without one.
  std::function<DriveProbe(const std::filesystem::path& directory)> probe_drive;
  std::function<std::chrono::steady_clock::time_point()> now;
};

}  // namespace velmor::app
