/*
 * Creates directory chains and removes files through Win32 calls, counting a goal already reached
 * as success.
 */
#include <windows.h>

#include "installer-base/file_system.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

// Recurses to the parent only when the path to it is missing, then tries the same directory a
// second time.
Status make_directories(const fs::path& path) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  // Kept in a local because GetFileAttributesW below can overwrite the last error.
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    return fail(system_error_text(error));
  }
  if (error != ERROR_PATH_NOT_FOUND) return fail(system_error_text(error));
  const auto parent = path.parent_path();
  // A drive root is its own parent and a bare name has an empty one; without this test the
  // recursion would not end.
  if (parent.empty() || parent == path) return fail(system_error_text(error));
  if (auto s = make_directories(parent); !s) return s;
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  error = GetLastError();
  // Another process may have made the directory since the first attempt.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  }
  return fail(system_error_text(error));
}

Status remove_file(const fs::path& path) {
  if (DeleteFileW(path.c_str())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  return fail(system_error_text(error));
}

}  // namespace velmor::base
