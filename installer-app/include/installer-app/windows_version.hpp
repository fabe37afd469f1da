#pragma once
// The refusal of Windows versions older than 10.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmor::app {

struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

// "6.3" → 6, 3; a leading plus sign is accepted on each part.
std::optional<WindowsVersion> parse_current_version(std::string_view text);

// "Vista", "7", "8", "8.1" for 6.0 to 6.3, else "major.minor".
std::string windows_version_name(const WindowsVersion& version);

std::string version_refusal_text(const WindowsVersion& version, std::string_view website_host);

// The host of an https:// address: up to the first '/', '?', '#' or ':'.
std::string website_host(std::string_view address);

#ifdef _WIN32
// "major.minor.build" from the registry for the user agent, "unknown" when
// any of the three is missing or malformed.
std::string os_version_text();

// What the registry says, or nothing when it does not say (the gate passes).
std::optional<WindowsVersion> installed_windows_version();

// Before Windows 10: the refusal question (which may open the website), then
// the process ends with exit code 3. Returns on Windows 10 and later.
void refuse_old_windows();
#endif

}  // namespace velmor::app
