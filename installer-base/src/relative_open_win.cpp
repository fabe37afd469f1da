/*
 * Turns a name and an open directory handle into one NtCreateFile call and its outcome; the UTF-8
 * overload widens the name and hands over to the wide one, which does the work.
 */
#include "installer-base/win/relative_open.hpp"

#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

RelativeOpen open_relative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, PSECURITY_DESCRIPTOR descriptor) {
  const auto wide = utf8_to_os(name);
  // The view borrows from the local string, which lives until the call returns.
  return open_relative(directory, std::wstring_view(wide), access, share, disposition, options, descriptor);
}

RelativeOpen open_relative(HANDLE directory, std::wstring_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                           ULONG options, PSECURITY_DESCRIPTOR descriptor) {
  UNICODE_STRING object_name{};
  object_name.Buffer = const_cast<wchar_t*>(name.data());
  // Counted in bytes, without a terminator: a four-character name gives 8.
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, directory, descriptor);
  IO_STATUS_BLOCK io{};
  RelativeOpen out;
  // Synchronous I/O requires SYNCHRONIZE access, so the two are added together.
  out.status = NtCreateFile(&out.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                            disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(out.status)) {
    out.handle = nullptr;
  } else {
    out.information = io.Information;
  }
  return out;
}

// Other failures, such as access denied, give false, so a caller can report them.
bool is_missing(NTSTATUS status) {
  return status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND;
}

std::string status_text(NTSTATUS status) { return system_error_text(RtlNtStatusToDosError(status)); }

}  // namespace velmor::base
