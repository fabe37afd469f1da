#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <system_error>

#include "installer-app/installer_log.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::app {

std::filesystem::path log_path() {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp.clear();
  return temp / kLogDirectoryName / kLogFileName;
}

base::Status try_append_log_line(std::string_view message) {
  const auto path = log_path();
  const auto directory = path.parent_path();
  if (directory.empty() || !path.has_parent_path()) return base::fail("installer log path has no parent");

  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return base::fail(ec.message());
  auto status = base::link_status(directory);
  if (!status) return base::fail(status.error());
  if (status->kind != base::FileKind::Directory) return base::fail("installer log directory is not a regular directory");

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return base::fail("second time provided was later than self");

  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(base::last_system_error_text());
  const std::string line =
      format_log_line(static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(getpid()), message);
  const auto written = write(fd, line.data(), line.size());
  const auto error = base::last_system_error_text();
  close(fd);
  if (written != static_cast<ssize_t>(line.size())) return base::fail(error);
  return {};
}

}  // namespace velmor::app
