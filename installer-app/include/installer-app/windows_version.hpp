#pragma once
// The refusal of Windows versions older than 10.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-app/attendance.hpp"
#include "installer-base/result.hpp"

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

// A value of HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion as the
// registry holds it.
struct VersionKeyValue {
  std::uint32_t type = 0;  // REG_SZ is 1, REG_DWORD 4
  std::vector<std::uint8_t> bytes;
};
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;
// A value of that key by name; nothing when it is missing or unreadable.
using VersionKeyReader = std::function<std::optional<VersionKeyValue>(std::string_view name)>;

// What the key says: CurrentMajorVersionNumber with
// CurrentMinorVersionNumber where the major is a 4-byte REG_DWORD (a minor
// that is not counts as 0), else the REG_SZ CurrentVersion; nothing when it
// does not say (the gate passes).
std::optional<WindowsVersion> windows_version_from(const VersionKeyReader& read);

// "major.minor.build" for the user agent, "unknown" when any of the three is
// missing or malformed.
std::string os_version_text_from(const VersionKeyReader& read);

// Before Windows 10: asks the refusal question and, on Yes, opens `website`
// with `open` (the desktop shell's); a box or an open that fails is
// ignored, and an unattended run asks nothing. True when the run must end
// with exit code 3.
bool refuse_old_version(std::optional<WindowsVersion> version, std::string_view website,
                        const std::function<base::Result<bool>(std::string_view question)>& ask,
                        const std::function<base::Status(std::string_view address)>& open,
                        Attendance attendance = Attendance::Attended);

#ifdef _WIN32
// "major.minor.build" from the registry for the user agent, "unknown" when
// any of the three is missing or malformed.
std::string os_version_text();

// What the registry says, or nothing when it does not say (the gate passes).
std::optional<WindowsVersion> installed_windows_version();

// Before Windows 10: the refusal question (which may open the website;
// unattended, a line on standard error instead), then the process ends with
// exit code 3. Returns on Windows 10 and later.
void refuse_old_windows(Attendance attendance);
#endif

}  // namespace velmor::app
