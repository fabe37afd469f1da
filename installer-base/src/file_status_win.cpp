/*
 * Classifies a path from its attributes, and searches for its directory entry only when it is a
 * reparse point, because the attributes alone cannot tell a link from other kinds. A path that
 * names nothing is an ordinary result, not an error.
 */
#include <windows.h>

#include "installer-base/file_status.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

Result<FileStatus> link_status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileStatus{};
    return fail(system_error_text(error));
  }
  FileStatus status;
  // Widen before shifting: a 32-bit value cannot be shifted by 32. High 1 and low 5 give
  // 4294967301.
  status.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Only the reparse tag tells a link from, say, a deduplicated file.
    WIN32_FIND_DATAW find{};
    UniqueFindHandle handle(FindFirstFileW(path.c_str(), &find));
    if (!handle) return fail(last_system_error_text());
    // For a reparse point, dwReserved0 holds the tag. Tags that do not stand for another path fall
    // through and count as a file or directory.
    if (IsReparseTagNameSurrogate(find.dwReserved0)) {
      status.kind = FileKind::Link;
      return status;
    }
  }
  status.kind = directory ? FileKind::Directory : FileKind::RegularFile;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) status.kind = FileKind::Other;
  return status;
}

}  // namespace velmor::base
