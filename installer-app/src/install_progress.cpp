#include "installer-app/install_progress.hpp"

#include "installer-platform/wait_status.hpp"

namespace velmor::app {

std::string_view phase_text(platform::InstallPhase phase) {
  switch (phase) {
    case platform::InstallPhase::Preparing:
      return "正在校验安装包...";
    case platform::InstallPhase::StoppingProcesses:
      return "正在关闭旧版程序...";
    case platform::InstallPhase::Writing:
      return "正在写入程序文件...";
    case platform::InstallPhase::Registering:
      return "正在创建快捷方式...";
    case platform::InstallPhase::Completed:
      return "安装完成";
  }
  return "";
}

std::string progress_status_text(const platform::InstallProgress& event) {
  return event.wait ? platform::wait_status_text(*event.wait) : std::string(phase_text(event.phase));
}

std::uint8_t progress_percentage(const platform::InstallProgress& e) {
  __extension__ using Wide = unsigned __int128;
  const std::uint64_t d = std::min(e.done, e.total);
  const auto share = [&](std::uint64_t scale) {
    return static_cast<std::uint8_t>(static_cast<Wide>(d) * scale / e.total);
  };
  switch (e.phase) {
    case platform::InstallPhase::Preparing:
      return e.total == 0 ? 10 : share(10);
    case platform::InstallPhase::StoppingProcesses:
      return 10;
    case platform::InstallPhase::Writing:
      return e.total == 0 ? 95 : static_cast<std::uint8_t>(12 + share(83));
    case platform::InstallPhase::Registering:
      return 97;
    case platform::InstallPhase::Completed:
      return 100;
  }
  return 0;
}

bool ProgressForwarder::forward(const platform::InstallProgress& event) {
  __extension__ using Wide = unsigned __int128;
  const std::uint64_t permille =
      event.total == 0 ? 1000 : static_cast<std::uint64_t>(static_cast<Wide>(event.done) * 1000 / event.total);
  const bool waiting = event.wait.has_value();
  if (phase_ == event.phase && !waiting && !waiting_ && permille == permille_) return false;
  phase_ = event.phase;
  waiting_ = waiting;
  permille_ = permille;
  return true;
}

std::optional<std::string> ProgressLogLimiter::line_for(const platform::InstallProgress& event) {
  const auto percentage = progress_percentage(event);
  const int tens = percentage / 10;
  if (phase_ == event.phase && tens_ == tens) return std::nullopt;
  phase_ = event.phase;
  tens_ = tens;
  return "install phase " + std::string(platform::install_phase_name(event.phase)) + ", progress " +
         std::to_string(percentage) + "%";
}

}  // namespace velmor::app
