#include <ctime>
#include <system_error>

#include "installer-app/installer_log.hpp"
#include "log_platform.hpp"

namespace velmor::app::detail {

InstallerDirectoryPlaces installer_directory_places() {
  InstallerDirectoryPlaces places;
  std::error_code ec;
  const auto temp = std::filesystem::temp_directory_path(ec);
  if (!ec) places.preferred = temp / kLogDirectoryName;
  places.fallback = std::filesystem::path("/var/tmp") / kLogDirectoryName;
  return places;
}

base::Result<std::uint64_t> unix_seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return base::fail("second time provided was later than self");
  return static_cast<std::uint64_t>(now.tv_sec);
}

}  // namespace velmor::app::detail
