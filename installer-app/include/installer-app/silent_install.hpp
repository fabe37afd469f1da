#pragma once
// The silent full install: the transaction on a worker thread, no window
// unless the install has to wait for something, then a small progress
// window that can cancel while cancelling is still possible.

#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include "installer-app/run_outcome.hpp"
#include "installer-app/worker_message.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

// The state behind the progress window, free of Windows so that its rules
// are tested natively.
class SilentProgress {
 public:
  SilentProgress(const platform::InstallProgress& first, std::string install_directory);

  // An event while the window shows: it becomes the current one unless
  // cancelling.
  void update(const platform::InstallProgress& event);
  // Whether a click on the close button may ask to cancel now.
  bool close_allowed() const;
  void start_cancelling();

  bool cancelling() const { return cancelling_; }
  const std::string& status_text() const { return status_; }
  std::uint8_t percentage() const;
  const std::string& install_directory() const { return directory_; }

 private:
  platform::InstallProgress current_;
  std::string status_;
  std::string directory_;
  bool cancelling_ = false;
};

// The directory as shown: a trailing backslash unless it ends with a slash.
std::string displayed_directory(std::string directory);

#ifdef _WIN32
struct SilentInstallSettings {
  std::string title;    // the window title
  std::string skin;     // the branding profile's skin
  std::string version;  // the payload's version, shown as "v" + version
};

// Returns only once the install worker has ended, whatever the window did.
InstallOutcome run_silent_install(platform::InstallRequest request, const SilentInstallSettings& settings);
#endif

}  // namespace velmor::app
