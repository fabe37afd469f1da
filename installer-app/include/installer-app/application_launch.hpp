#pragma once
// Starting the installed client after a silent install.

#include <filesystem>

#include "installer-base/result.hpp"

namespace velmor::app {

#ifdef _WIN32
// As the signed-in desktop user through the desktop shell, so that the
// client does not inherit the installer's administrator rights; started
// directly only when no desktop shell can be reached. Does not wait.
base::Status launch_application(const std::filesystem::path& program);
#endif

}  // namespace velmor::app
