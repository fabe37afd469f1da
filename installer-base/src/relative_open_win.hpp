#pragma once
// NtCreateFile of one name inside an open directory: what the private and
// the held directories reach everything below them with, so that no path is
// parsed again after a check and a link is opened as itself.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <string>
#include <string_view>

namespace velmor::base {

struct RelativeOpen {
  HANDLE handle = nullptr;  // owned by the caller; null on failure
  NTSTATUS status = STATUS_SUCCESS;
  ULONG_PTR information = 0;  // FILE_CREATED, FILE_OPENED, ...
};

// The one component `name` inside `directory`, opened with
// FILE_OPEN_REPARSE_POINT and synchronous I/O added to `options`, and
// SYNCHRONIZE to `access`; `descriptor` for what it creates.
RelativeOpen open_relative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, PSECURITY_DESCRIPTOR descriptor = nullptr);

// Nothing of that name, or a directory on the way missing.
bool is_missing(NTSTATUS status);

// The system's text for a status, as for the Win32 error it maps to.
std::string status_text(NTSTATUS status);

}  // namespace velmor::base
