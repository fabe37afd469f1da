/*
 * Turns Windows error codes and HRESULTs into UTF-8 text ending in the decimal code, by way of the
 * system's own message table.
 */
#include <windows.h>

#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // The system allocated this buffer, so it is owned here before anything below can throw.
  const UniqueLocal free_buffer(buffer);
  std::wstring message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, length);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  std::string text = from_wide_lossy(message);
  if (text.empty()) text = "unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(long result) {
  // An HRESULT that wraps a Win32 code is unwrapped first: 0x80070005 has facility 7 and code 5,
  // so it reads as error 5.
  if (HRESULT_FACILITY(result) == FACILITY_WIN32) return system_error_text(HRESULT_CODE(result));
  return system_error_text(static_cast<unsigned long>(result));
}

unsigned long last_system_error() { return GetLastError(); }

std::string last_system_error_text() { return system_error_text(GetLastError()); }

}  // namespace velmor::base
