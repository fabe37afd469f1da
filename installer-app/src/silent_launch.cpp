#include "installer-app/silent_launch.hpp"

#include <string>

namespace velmor::app {

void launch_after_silent_install(base::TriState launch, const std::filesystem::path& program,
                                 const std::function<base::Status(const std::filesystem::path& program)>& start,
                                 const std::function<void(std::string_view line)>& log) {
  if (launch != base::TriState::Yes) return;
  if (auto launched = start(program); launched) {
    log("installed application launched");
  } else {
    log("install warning: application launch failed: " + launched.error());
  }
}

}  // namespace velmor::app
