#include <windows.h>

#include "installer-app/installer_log.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"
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

base::Status append_to_file(const std::filesystem::path& path, std::string_view bytes) {
  // Append-only access makes every write land whole at the end of the file.
  // A link is opened as itself, never followed.
  base::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return base::fail(base::last_system_error_text());
  // Anything else at this name (a link, a second name of another file, a
  // file that is not where the log directory is) gets no line.
  // These two queries, not the all-in-one one: that one also asks for the
  // volume serial, which costs a millisecond a line under Wine.
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof(tag)) ||
      !GetFileInformationByHandleEx(file.get(), FileStandardInfo, &standard, sizeof(standard))) {
    return base::fail(base::last_system_error_text());
  }
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 || standard.Directory ||
      standard.NumberOfLinks != 1) {
    return base::fail(std::string(kLogFileRefusedText));
  }
  const auto where = base::final_path_of(reinterpret_cast<std::intptr_t>(file.get()));
  if (!where) return base::fail(where.error());
  const auto directory = base::final_path(path.parent_path());
  if (!directory) return base::fail(directory.error());
  if (!base::final_path_within(*where, *directory) || !base::final_path_within(*directory, where->parent_path())) {
    return base::fail(std::string(kLogFileRefusedText));
  }
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return base::fail(base::last_system_error_text());
  }
  return {};
}

}  // namespace detail
}  // namespace velmor::app
