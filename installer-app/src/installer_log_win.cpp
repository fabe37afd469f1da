#include <windows.h>

#include <system_error>

#include "installer-app/installer_log.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::app {

namespace {

constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 100 ns units since 1601

}  // namespace

std::filesystem::path log_path() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  std::filesystem::path temp = (length == 0 || length > std::size(buffer)) ? std::filesystem::path()
                                                                           : std::filesystem::path(buffer);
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

  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (ticks < kUnixEpochAsFileTime) return base::fail("second time provided was later than self");
  const std::uint64_t seconds = (ticks - kUnixEpochAsFileTime) / 10000000ull;

  base::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return base::fail(base::last_system_error_text());

  const std::string line = format_log_line(seconds, GetCurrentProcessId(), message);
  DWORD written = 0;
  if (!WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) ||
      written != line.size()) {
    return base::fail(base::last_system_error_text());
  }
  return {};
}

}  // namespace velmor::app
