#pragma once
// What the windows and reports make of each install phase, one row per
// phase: the status line, the step a failure report names, the stretch of
// the progress bar and whether a cancel may still be asked for.

#include <array>
#include <cstdint>
#include <string_view>

#include "installer-platform/install_error.hpp"

namespace velmor::app {

struct InstallPhaseRow {
  platform::InstallPhase phase;
  std::string_view status_text;  // while no wait is shown
  std::string_view step_name;    // the unfinished step of a failure report
  // The percentage at the phase's start and once it is done (or has no
  // length); in between, in proportion.
  std::uint8_t first_percent;
  std::uint8_t last_percent;
  // Whether a cancel can still leave the installation as it was (a wait
  // allows it in any phase).
  bool cancel_allowed;
};

// Indexed by phase.
inline constexpr std::array<InstallPhaseRow, platform::kInstallPhaseCount> kInstallPhaseRows = {{
    {platform::InstallPhase::Preparing, "正在校验安装包...", "校验安装包", 0, 10, true},
    {platform::InstallPhase::StoppingProcesses, "正在关闭旧版程序...", "关闭旧版程序", 10, 10, true},
    {platform::InstallPhase::Writing, "正在写入程序文件...", "写入程序文件", 12, 95, false},
    {platform::InstallPhase::Registering, "正在创建快捷方式...", "写入安装信息与快捷方式", 97, 97, false},
    {platform::InstallPhase::Completed, "安装完成", "安装收尾", 100, 100, false},
}};
static_assert(platform::indexed_by_phase(kInstallPhaseRows));

// The row of `phase`; null for a value outside the enumeration.
constexpr const InstallPhaseRow* install_phase_row(platform::InstallPhase phase) {
  const auto index = static_cast<std::size_t>(phase);
  return index < kInstallPhaseRows.size() ? &kInstallPhaseRows[index] : nullptr;
}

}  // namespace velmor::app
