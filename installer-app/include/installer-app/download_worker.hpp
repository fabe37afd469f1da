#pragma once
// One download attempt of the online installer or the in-place update on a
// thread of its own: the download with an observer that forwards the release
// and the progress, then the stored file examined. The user-interface
// thread follows it through a channel; setting `cancel` ends it early.

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include "installer-app/download_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-base/result.hpp"
#include "installer-download/download_observer.hpp"
#include "installer-download/installer_download.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// Runs the download with this observer: the verified stored file, or the
// download's one line of error.
using DownloadRun = std::function<base::Result<download::DownloadedInstaller>(download::DownloadObserver& observer)>;

// The release and progress as they come, then finished (the examined
// artifact) or failed; a failure is also logged as "online installer
// download failed: <text>". Fails with "failed to spawn thread".
base::Result<base::Receiver<DownloadMessage>> start_download_worker(
    DownloadRun run, presentation::ApplicationConfiguration configuration, std::shared_ptr<std::atomic<bool>> cancel,
    std::function<void(std::string_view line)> log);

}  // namespace velmor::app
