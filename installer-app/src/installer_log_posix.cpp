#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "installer-app/installer_log.hpp"
#include "log_platform.hpp"

namespace velmor::app {

std::filesystem::path log_path() {
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  // Without a temporary directory the path has no parent, and nothing is written.
  if (ec) return std::filesystem::path(kLogFileName);
  return temp / kLogDirectoryName / kLogFileName;
}

namespace detail {

base::Result<std::uint64_t> unix_seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return base::fail("second time provided was later than self");
  return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace detail
}  // namespace velmor::app
