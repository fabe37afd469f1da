#pragma once
// How an installation failed: the step it had reached, what callers tell
// apart, and the text users and logs see.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

enum class InstallPhase { Preparing, StoppingProcesses, Writing, Registering, Completed };

inline constexpr std::size_t kInstallPhaseCount = 5;
static_assert(static_cast<std::size_t>(InstallPhase::Completed) + 1 == kInstallPhaseCount);

// True when row i of a table indexed by phase is the row of phase i.
template <typename Rows>
constexpr bool indexed_by_phase(const Rows& rows) {
  std::size_t index = 0;
  for (const auto& row : rows) {
    if (static_cast<std::size_t>(row.phase) != index++) return false;
  }
  return index == kInstallPhaseCount;
}

struct InstallPhaseName {
  InstallPhase phase;
  std::string_view name;  // in log lines
};

// One row per phase, indexed by it.
inline constexpr std::array<InstallPhaseName, kInstallPhaseCount> kInstallPhaseNames = {{
    {InstallPhase::Preparing, "Preparing"},
    {InstallPhase::StoppingProcesses, "StoppingProcesses"},
    {InstallPhase::Writing, "Writing"},
    {InstallPhase::Registering, "Registering"},
    {InstallPhase::Completed, "Completed"},
}};
static_assert(indexed_by_phase(kInstallPhaseNames));

// A value outside the enumeration reads as Preparing.
constexpr std::string_view install_phase_name(InstallPhase phase) {
  const auto index = static_cast<std::size_t>(phase);
  return kInstallPhaseNames[index < kInstallPhaseCount ? index : 0].name;
}

// What every wait of an installation answers a cancel with.
inline constexpr std::string_view kInstallCancelledText = "安装已取消";

// What callers tell apart: a cancel (a silent run's exit code 1), an
// in-place change that failed before it replaced any file (the full package
// can then be installed as if it had not been tried), and every other
// failure, which its text describes.
enum class InstallErrorKind {
  Cancelled,
  Other,
  ChangeNotApplied,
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
