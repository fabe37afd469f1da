#pragma once
// Reading a held directory and opening what is in it relative to that
// handle, as the entry itself: nothing but one name is parsed, and a link
// is opened as the link.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::platform::detail {

inline std::string nt_status_text(NTSTATUS status) { return base::system_error_text(RtlNtStatusToDosError(status)); }

struct OpenedEntry {
  HANDLE handle = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
};

inline OpenedEntry open_entry(HANDLE directory, std::wstring_view name, ACCESS_MASK access) {
  UNICODE_STRING object_name{};
  object_name.Buffer = const_cast<wchar_t*>(name.data());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io{};
  OpenedEntry out;
  out.status = NtCreateFile(&out.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                            FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(out.status)) out.handle = nullptr;
  return out;
}

// Calls `each(name, attributes)` for every entry but "." and "..", until it
// fails. `directory` needs FILE_LIST_DIRECTORY.
template <class Each>
base::Status for_each_entry(HANDLE directory, Each&& each) {
  std::vector<std::uint64_t> buffer(8192);  // 64 KiB, aligned for the records
  auto info_class = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(directory, info_class, buffer.data(),
                                      static_cast<DWORD>(buffer.size() * sizeof(buffer[0])))) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return {};
      return base::fail(base::system_error_text(error));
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

}  // namespace velmor::platform::detail
