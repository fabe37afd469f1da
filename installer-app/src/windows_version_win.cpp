/*
 * Reads the Windows version from the registry and stops the installer on systems older than
 * Windows 10. One reader builds a text with the build number, the other a major and minor pair for
 * the check; both open the same key and treat a missing or mistyped value as absent. The check
 * lets the process go on when no version can be read.
 */
#include <windows.h>

#include "installer-app/windows_version.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-windows-ui/desktop_shell.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

namespace {

std::optional<DWORD> dword_value(HKEY key, const wchar_t* name) {
  DWORD type = 0, value = 0, size = sizeof(value);
  // The query succeeds for any type that fits in four bytes, so type and size are checked as well.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4) {
    return std::nullopt;
  }
  return value;
}

// A short REG_SZ value without its terminating NULs.
std::optional<std::wstring> string_value(HKEY key, const wchar_t* name) {
  wchar_t buffer[64] = {};
  // Holding back one wchar_t keeps the zeroed buffer terminated; data beyond 63 wide characters
  // fails the query.
  DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return std::nullopt;
  }
  std::wstring text(buffer, size / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

std::optional<base::UniqueKey> current_version_key() {
  HKEY raw = nullptr;
  // KEY_WOW64_64KEY gives a 32-bit process the 64-bit view of the key.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_READ | KEY_WOW64_64KEY, &raw) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return base::UniqueKey(raw);
}

}  // namespace

std::string os_version_text() {
  const auto key = current_version_key();
  if (!key) return "unknown";
  const auto major = dword_value(key->get(), L"CurrentMajorVersionNumber");
  const auto minor = dword_value(key->get(), L"CurrentMinorVersionNumber");
  const auto build = string_value(key->get(), L"CurrentBuildNumber");
  // The digit check also keeps the narrowing below lossless, as each character is ASCII.
  if (!major || !minor || !build || build->empty() || build->find_first_not_of(L"0123456789") != std::wstring::npos) {
    return "unknown";
  }
  return std::to_string(*major) + "." + std::to_string(*minor) + "." + std::string(build->begin(), build->end());
}

std::optional<WindowsVersion> installed_windows_version() {
  const auto key = current_version_key();
  if (!key) return std::nullopt;
  // Windows 10 and later still report "6.3" in CurrentVersion, so the numeric value must be tried
  // first; older systems have only the text.
  if (const auto major = dword_value(key->get(), L"CurrentMajorVersionNumber")) {
    return WindowsVersion{*major, dword_value(key->get(), L"CurrentMinorVersionNumber").value_or(0)};
  }
  const auto text = string_value(key->get(), L"CurrentVersion");
  if (!text) return std::nullopt;
  const auto utf8 = base::from_wide(*text);
  if (!utf8) return std::nullopt;
  return parse_current_version(*utf8);
}

void refuse_old_windows() {
  const auto version = installed_windows_version();
  if (!version || version->major >= 10) return;
  auto configuration = presentation::load_active_configuration();
  const std::string website = configuration ? configuration->installer.website : "https://www.velmor.com/";
  auto answer = ui::ask_warning_question(version_refusal_text(*version, website_host(website)));
  // Without a Yes the site stays closed, but the process ends with code 3 either way.
  if (answer && *answer == ui::Answer::Yes) (void)ui::open_https_address(website);
  ExitProcess(3);
}

}  // namespace velmor::app
