#pragma once
// How an installation failed: the step it had reached, what callers tell
// apart, and the text users and logs see.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

enum class InstallPhase { Preparing, StoppingProcesses, Writing, Registering, Completed };

constexpr std::string_view install_phase_name(InstallPhase phase) {
  switch (phase) {
    case InstallPhase::Preparing:
      return "Preparing";
    case InstallPhase::StoppingProcesses:
      return "StoppingProcesses";
    case InstallPhase::Writing:
      return "Writing";
    case InstallPhase::Registering:
      return "Registering";
    case InstallPhase::Completed:
      return "Completed";
  }
  return "Preparing";
}

// What every wait of an installation answers a cancel with.
inline constexpr std::string_view kInstallCancelledText = "安装已取消";

enum class InstallErrorKind {
  Cancelled,
  Payload,  // the payload is unreadable, corrupt or not the one inspected
  Disk,     // a program file could not be written
  InUse,    // a program file stayed held by another process
  Access,   // a program file could not be opened for writing
  Other,
};

struct InstallError {
  // None when the run was refused before its first step.
  std::optional<InstallPhase> phase;
  InstallErrorKind kind = InstallErrorKind::Other;
  std::string text;

  bool cancelled() const { return kind == InstallErrorKind::Cancelled; }
};

using InstallStatus = std::expected<void, InstallError>;

// A refusal before the first step.
inline std::unexpected<InstallError> refused(std::string text) {
  return std::unexpected(InstallError{std::nullopt, InstallErrorKind::Other, std::move(text)});
}

}  // namespace velmor::platform
