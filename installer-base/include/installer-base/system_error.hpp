#pragma once
// A system error as the user sees it: the system's own message for the code
// (trailing line break removed) followed by " (os error N)".

#include <string>
#include <system_error>

namespace velmor::base {

// `code` is a Win32 error code on Windows and an errno value elsewhere.
std::string system_error_text(unsigned long code);

// The text for GetLastError() on Windows, errno elsewhere.
std::string last_system_error_text();

#ifdef _WIN32
// A COM result: Win32 codes wrapped in an HRESULT are shown with their own
// code, other results with the HRESULT's unsigned value.
std::string hresult_text(long result);
#endif

// The raw code behind last_system_error_text().
unsigned long last_system_error();

}  // namespace velmor::base
