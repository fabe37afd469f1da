/*
 * Identifies a file by its volume serial number and file index, read from a handle. A path is
 * first opened just for this query, while an open file is asked through its own handle; both end
 * in the same helper, so their results can be compared.
 */
#include <windows.h>

#include "installer-base/file_identity.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

namespace {

Result<FileIdentity> identity_of(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return fail(last_system_error_text());
  // The index comes in two 32-bit halves: high 1 and low 2 give 4294967298. The cast must precede
  // the shift, which would otherwise exceed the 32-bit type.
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

Result<std::optional<FileIdentity>> file_identity(const std::filesystem::path& path) {
  // Attribute access with full sharing lets others keep using the file. Backup semantics are
  // needed to open a directory, and the reparse flag opens a link itself instead of its target.
  UniqueFile handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    // Nothing at the path is a valid answer; other errors, such as denied access, are passed on.
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<FileIdentity>();
    return fail(system_error_text(error));
  }
  auto identity = identity_of(handle.get());
  if (!identity) return fail(identity.error());
  return std::optional<FileIdentity>(*identity);
}

Result<FileIdentity> file_identity(const InputFile& file) {
  return identity_of(reinterpret_cast<HANDLE>(file.native_handle()));
}

}  // namespace velmor::base
