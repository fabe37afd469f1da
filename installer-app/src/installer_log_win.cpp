#include <windows.h>

#include "installer-app/installer_log.hpp"
#include "log_platform.hpp"

namespace velmor::app::detail {

InstallerDirectoryPlaces installer_directory_places() {
  InstallerDirectoryPlaces places;
  wchar_t buffer[MAX_PATH + 2] = {};
  DWORD length = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (length != 0 && length < std::size(buffer)) places.preferred = std::filesystem::path(buffer) / kLogDirectoryName;
  // Not %SystemRoot%, which the user's environment could name otherwise.
  length = GetSystemWindowsDirectoryW(buffer, static_cast<UINT>(std::size(buffer)));
  const std::filesystem::path windows =
      length != 0 && length < std::size(buffer) ? std::filesystem::path(buffer) : std::filesystem::path(L"C:\\Windows");
  places.fallback = windows / L"Temp" / kLogDirectoryName;
  return places;
}

base::Result<std::uint64_t> unix_seconds_now() {
  constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 100 ns units since 1601
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (ticks < kUnixEpochAsFileTime) return base::fail("second time provided was later than self");
  return (ticks - kUnixEpochAsFileTime) / 10000000ull;
}

}  // namespace velmor::app::detail
