#pragma once
// The silent install followed to its end: no window until the install has
// to wait for something, then the installing page of the setup scene over
// the worker's messages, with a cancel while a cancel is still possible.
// Portable: the window, the question box, the clock and the log are
// injected, so that its rules are tested natively.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "installer-app/install_cancel.hpp"
#include "installer-app/run_outcome.hpp"
#include "installer-app/worker_message.hpp"
#include "installer-base/channel.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/text_item.hpp"
#include "installer-windows-ui/scene.hpp"

namespace velmor::app {

struct SilentInstallSettings {
  std::string title;    // the window title
  std::string skin;     // the branding profile's skin
  std::string version;  // the payload's version, shown as "v" + version
};

struct SilentWindowEffects {
  AskQuestion ask;  // kExitQuestion
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::string_view line)> log;
  // Shows the progress window over `scene` until it closes.
  std::function<std::expected<void, ui::UiError>(std::unique_ptr<ui::Scene> scene)> run_window;
};

// The state behind the progress window.
class SilentProgress {
 public:
  // `cancel` is the install worker's flag.
  SilentProgress(const platform::InstallProgress& first, std::string install_directory,
                 std::shared_ptr<std::atomic<bool>> cancel);

  // An event while the window shows: it becomes the current one unless
  // cancelling.
  void update(const platform::InstallProgress& event);
  // Whether a click on the close button may ask to cancel now.
  bool close_allowed() const { return cancel_.allowed(); }
  // Asks to cancel where a cancel is allowed; true when the cancel began.
  bool request_cancel(const AskQuestion& ask);

  bool cancelling() const { return cancel_.cancelling(); }
  const std::string& status_text() const { return status_; }
  std::uint8_t percentage() const;
  const std::string& install_directory() const { return directory_; }

 private:
  platform::InstallProgress current_;
  std::string status_;
  std::string directory_;
  InstallCancel cancel_;
};

// The progress window's scene. Each tick drains the worker's messages; its
// outcome (or "installer worker disconnected") lands in `outcome` and closes
// the window. `messages`, `settings`, `effects`, `text` and `outcome`
// outlive the scene.
class SilentProgressScene : public ui::Scene {
 public:
  SilentProgressScene(SilentProgress progress, base::Receiver<WorkerMessage>& messages,
                      const SilentInstallSettings& settings, const SilentWindowEffects& effects,
                      renderer::TextDrawer& text, std::optional<InstallStatus>& outcome);

  std::expected<void, ui::UiError> render(renderer::Surface& frame) override;
  ui::WindowAction on_left_button_up(std::int32_t x, std::int32_t y) override;
  // Alt+F4 and the taskbar ask what the close button asks, and only when it may.
  ui::WindowAction on_close_request() override { return ask_to_cancel(); }
  bool on_left_button_down(std::int32_t x, std::int32_t y) override;
  ui::WindowAction on_tick() override;
  // The close button is the one region that acts.
  ui::WindowAction on_activate(renderer::RegionKind region) override;
  ui::AccessiblePage accessible_page() const override;

  const SilentProgress& progress() const { return progress_; }

 private:
  ui::WindowAction ask_to_cancel();
  renderer::SetupSceneState scene_state() const;
  renderer::SetupSceneTexts scene_texts() const;

  SilentProgress progress_;
  base::Receiver<WorkerMessage>& messages_;
  const SilentInstallSettings& settings_;
  const SilentWindowEffects& effects_;
  renderer::TextDrawer& text_;
  std::optional<InstallStatus>& outcome_;
  std::chrono::steady_clock::time_point start_;
  std::uint64_t frame_ = 0;
  std::tuple<std::uint64_t, std::uint8_t, std::string> drawn_;
};

// Follows the worker behind `messages` until it has ended, whatever the
// window did: a window gone without the outcome sets `cancel` and waits; a
// window that failed is logged. The cancel it caused ends as a failure:
// the window's error, or "installer window closed before the installation
// finished", never as the user's cancel. Without `effects.run_window` (an
// unattended run) no window is shown at all.
InstallStatus follow_silent_install(base::Receiver<WorkerMessage>& messages, std::shared_ptr<std::atomic<bool>> cancel,
                                    std::string install_directory, const SilentInstallSettings& settings,
                                    const SilentWindowEffects& effects, renderer::TextDrawer& text);

}  // namespace velmor::app
