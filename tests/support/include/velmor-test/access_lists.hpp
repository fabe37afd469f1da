#pragma once
// Whether the file system here keeps the access lists set on files: Windows
// does; Wine accepts the call and reads back a list made from the Unix mode.
// Asked by trying, so that a test skips for what the system did, not for
// which system it guesses it is.

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::test_support {

// Sets a protected list that no system makes up by itself on a new file
// `scratch` and compares what reads back; the file is removed again.
inline bool keeps_access_lists(const std::filesystem::path& scratch) {
  constexpr wchar_t kProbe[] = L"D:P(A;;FA;;;WD)(A;;0x1200a9;;;S-1-15-2-1)";
  std::ofstream(scratch) << "probe";
  PSECURITY_DESCRIPTOR wanted = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kProbe, SDDL_REVISION_1, &wanted, nullptr)) return false;
  const base::UniqueLocal free_wanted(wanted);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  std::wstring name = scratch.wstring();
  bool kept = GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted) &&
              SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    dacl, nullptr) == ERROR_SUCCESS;
  PSECURITY_DESCRIPTOR read = nullptr;
  kept = kept && GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       nullptr, nullptr, &read) == ERROR_SUCCESS;
  const base::UniqueLocal free_read(read);
  LPWSTR text = nullptr;
  kept = kept && ConvertSecurityDescriptorToStringSecurityDescriptorW(read, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                      &text, nullptr);
  const base::UniqueLocal free_text(text);
  // Windows may add its own flags (auto-inherited); the package group's
  // entry is what no made-up list has.
  kept = kept && std::wstring(text).find(L"(A;;0x1200a9;;;S-1-15-2-1)") != std::wstring::npos;
  std::error_code ignored;
  std::filesystem::remove(scratch, ignored);
  return kept;
}

}  // namespace velmor::test_support
#endif
