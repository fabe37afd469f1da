#pragma once
// NtCreateFile of one name inside an open directory, and the listing of an
// open directory: what everything below a held or private directory is
// reached with, so that no path is parsed again after a check and a link is
// opened as itself.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

struct RelativeOpen {
  HANDLE handle = nullptr;  // owned by the caller; null on failure
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;  // FILE_CREATED, FILE_OPENED, ...
};

// The one component `name` inside `directory`, opened with
// FILE_OPEN_REPARSE_POINT and synchronous I/O added to `options`, and
// SYNCHRONIZE to `access`; `descriptor` for what it creates.
RelativeOpen open_relative(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr);
// The same for a UTF-8 name.
RelativeOpen open_relative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr);

// Nothing of that name, or a directory on the way missing.
bool is_missing(NTSTATUS status);

// The system's text for a status, as for the Win32 error it maps to.
std::string status_text(NTSTATUS status);

// Calls `each(name, attributes)` for every entry of `directory` (opened
// with FILE_LIST_DIRECTORY) but "." and "..", until it fails. The listing's
// position belongs to the handle: one listing of a handle at a time.
template <class Each>
Status for_each_entry(HANDLE directory, Each&& each) {
  std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the records
  auto info_class = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(directory, info_class, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(buffer[0])))) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return {};
      return fail(system_error_text(error));
    }
    info_class = FileFullDirectoryInfo;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
    for (;;) {
      const auto* record = reinterpret_cast<const FILE_FULL_DIR_INFO*>(bytes);
      const std::wstring_view name(record->FileName, record->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        if (auto s = each(name, record->FileAttributes); !s) return s;
      }
      if (record->NextEntryOffset == 0) break;
      bytes += record->NextEntryOffset;
    }
  }
}

}  // namespace velmor::base
