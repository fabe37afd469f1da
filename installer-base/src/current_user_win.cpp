/*
 * Asks the process token for its user and turns the SID into text, giving the token handle and the
 * system's string an owner once each is obtained.
 */
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/current_user.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

Result<std::string> current_user_sid() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return fail(last_system_error_text());
  const UniqueHandle token(raw_token);
  DWORD size = 0;
  // Without a buffer this call only reports the size needed, so its result is not tested; a size
  // of 0 is caught below.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail(last_system_error_text());
  }
  LPWSTR user = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &user)) {
    return fail(last_system_error_text());
  }
  // ConvertSidToStringSidW allocates with LocalAlloc; LocalFree runs after the return value has
  // been copied out.
  const UniqueLocal free_user(user);
  return os_to_utf8_lossy(std::wstring(user));
}

}  // namespace velmor::base
