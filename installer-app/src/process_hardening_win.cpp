#include <windows.h>

#include "installer-app/process_hardening.hpp"

namespace velmor::app {

void enforce_redirection_trust() {
  // Looked up, not imported: the old Windows that the version gate refuses
  // must still load the program.
  using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto set_policy =
      kernel
          ? reinterpret_cast<SetPolicy>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessMitigationPolicy")))
          : nullptr;
  if (set_policy == nullptr) return;
  PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy{};
  policy.EnforceRedirectionTrust = 1;
  // Fails with an invalid parameter where the policy is unknown.
  (void)set_policy(ProcessRedirectionTrustPolicy, &policy, sizeof(policy));
}

}  // namespace velmor::app
