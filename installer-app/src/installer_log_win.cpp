#include <windows.h>

#include "installer-app/installer_log.hpp"
#include "log_platform.hpp"

namespace velmor::app {

std::filesystem::path log_path() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  // Without a temporary directory the path has no parent, and nothing is written.
  if (length == 0 || length >= std::size(buffer)) return std::filesystem::path(kLogFileName);
  return std::filesystem::path(buffer) / kLogDirectoryName / kLogFileName;
}

namespace detail {

base::Result<std::uint64_t> unix_seconds_now() {
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 100 ns units since 1601
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (ticks < kUnixEpochAsFileTime) return base::fail("second time provided was later than self");
  return (ticks - kUnixEpochAsFileTime) / 10000000ull;
}

}  // namespace detail
}  // namespace velmor::app
