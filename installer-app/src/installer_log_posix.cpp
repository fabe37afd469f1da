#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "installer-app/installer_log.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/system_error.hpp"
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

base::Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(base::last_system_error_text());
  struct stat st {};
  const auto where = base::final_path_of(fd);
  const auto directory = base::final_path(path.parent_path());
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || !where || !directory ||
      where->parent_path() != *directory) {
    close(fd);
    return base::fail(std::string(kLogFileRefusedText));
  }
  const auto written = write(fd, bytes.data(), bytes.size());
  const auto error = base::last_system_error_text();
  close(fd);
  if (written != static_cast<ssize_t>(bytes.size())) return base::fail(error);
  return {};
}

}  // namespace detail
}  // namespace velmor::app
