/*
 * Asks Windows for the normalised path of an open handle and strips the extended-length prefix; a
 * path is first opened, then resolved through that handle.
 */
#include <windows.h>

#include "installer-base/final_path.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

Result<fs::path> final_path_of(std::intptr_t handle) {
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(handle), out.data(),
                                              static_cast<DWORD>(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return fail(last_system_error_text());
    // On success n leaves out the terminating null and is below the buffer size; otherwise it is
    // the size required, and the loop asks again with a larger buffer.
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  // "\\?\C:\x" → "C:\x", "\\?\UNC\server\share" → "\\server\share"
  if (out.starts_with(L"\\\\?\\UNC\\")) return fs::path(L"\\\\" + out.substr(8));
  if (out.starts_with(L"\\\\?\\")) return fs::path(out.substr(4));
  return fs::path(out);
}

Result<fs::path> final_path(const fs::path& path) {
  // Access 0 is enough to query the name, and FILE_FLAG_BACKUP_SEMANTICS is needed to open
  // directories. Links are followed, so the result names their target.
  UniqueFile handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return fail(last_system_error_text());
  return final_path_of(reinterpret_cast<std::intptr_t>(handle.get()));
}

}  // namespace velmor::base
