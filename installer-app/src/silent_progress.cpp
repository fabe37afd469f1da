#include "installer-app/install_progress.hpp"
#include "installer-app/silent_install.hpp"

namespace velmor::app {

std::string displayed_directory(std::string directory) {
  if (directory.empty() || (directory.back() != '\\' && directory.back() != '/')) directory += '\\';
  return directory;
}

SilentProgress::SilentProgress(const platform::InstallProgress& first, std::string install_directory)
    : current_(first),
      status_(progress_status_text(first)),
      directory_(displayed_directory(std::move(install_directory))) {}

void SilentProgress::update(const platform::InstallProgress& event) {
  if (cancelling_) return;
  current_ = event;
  status_ = progress_status_text(event);
}

bool SilentProgress::close_allowed() const {
  return !cancelling_ && (current_.wait || current_.phase == platform::InstallPhase::Preparing ||
                          current_.phase == platform::InstallPhase::StoppingProcesses);
}

void SilentProgress::start_cancelling() {
  cancelling_ = true;
  status_ = "正在取消安装...";
}

std::uint8_t SilentProgress::percentage() const { return progress_percentage(current_); }

}  // namespace velmor::app
