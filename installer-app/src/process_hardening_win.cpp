#include <windows.h>

#include "installer-app/process_hardening.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::app {

namespace {

// A function of kernel32 that some Windows this program starts on lacks.
template <typename Function>
Function kernel32_function(const char* name) {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name))) : nullptr;
}

}  // namespace

void restrict_dll_search() {
  // Windows 8 and later; Windows 7 only with its loader update.
  const auto set_directories = kernel32_function<BOOL(WINAPI*)(DWORD)>("SetDefaultDllDirectories");
  if (set_directories != nullptr && set_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // At least not the current directory; the version gate refuses such a
  // Windows before any DLL is loaded on demand.
  SetDllDirectoryW(L"");
}

std::string enforce_redirection_trust() {
  using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
  const auto set_policy = kernel32_function<SetPolicy>("SetProcessMitigationPolicy");
  if (set_policy == nullptr) return "redirection trust not offered by this Windows";
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.EnforceRedirectionTrust = 1;
  if (set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof(policy))) return "redirection trust enforced";
  const DWORD error = GetLastError();
  // The answer of a Windows that does not know the policy.
  if (error == ERROR_INVALID_PARAMETER) return "redirection trust not offered by this Windows";
  return "redirection trust not enforced: " + base::system_error_text(error);
}

}  // namespace velmor::app
