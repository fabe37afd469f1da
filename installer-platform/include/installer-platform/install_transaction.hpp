#pragma once
// One installation from start to end, on the caller's worker thread:
// checks, payload verification, stopping the client, placing files,
// removing obsolete ones, the receipt and the registration. Nothing is
// rolled back; a later run repairs what a failed one left.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-platform/install_effects.hpp"
#include "installer-platform/install_error.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-platform/process_control.hpp"
#include "installer-platform/wait_status.hpp"

namespace velmor::platform {

struct InstallProgress {
  InstallPhase phase = InstallPhase::Preparing;
  std::uint64_t done = 0;
  std::uint64_t total = 0;  // always the manifest's total payload size
  std::optional<WaitStatus> wait;
};

struct InstallSinks {
  // An error ends the installation with it.
  std::function<base::Status(const InstallProgress& progress)> progress;
  // May be empty: the environment overlap check then does not run.
  std::function<void(std::string_view line)> log;
  // Several lines at once, in one write where the log allows; unset: `log`
  // for each.
  std::function<void(std::span<const std::string> lines)> log_lines;
  std::shared_ptr<std::atomic<bool>> cancel;
  // Waits for processes and held files; the real clock when empty.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The steps in their order with the effects given.
InstallStatus run_installation(const InstallRequest& request, const InstallSinks& sinks, InstallEffects& effects);

#ifdef _WIN32
// With the Windows effects.
InstallStatus install(const InstallRequest& request, const InstallSinks& sinks);
#endif

}  // namespace velmor::platform
