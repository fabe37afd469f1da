#include <windows.h>

#include <cstdio>

#include "installer-app/windows_version.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-presentation/environments.hpp"
#include "installer-windows-ui/desktop_shell.hpp"
#include "installer-windows-ui/dialogs.hpp"

namespace velmor::app {

namespace {

constexpr DWORD kMaxValueBytes = 4096;

// The key's values as they are stored; one reader per opened key.
VersionKeyReader reader_of(HKEY key) {
  return [key](std::string_view name) -> std::optional<VersionKeyValue> {
    const auto wide = base::to_wide(name);
    if (!wide) return std::nullopt;
    VersionKeyValue value;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, wide->c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        size > kMaxValueBytes) {
      return std::nullopt;
    }
    value.bytes.resize(size);
    if (RegQueryValueExW(key, wide->c_str(), nullptr, &type, value.bytes.data(), &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    value.bytes.resize(size);
    value.type = type;
    return value;
  };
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
  return os_version_text_from(reader_of(key->get()));
}

std::optional<WindowsVersion> installed_windows_version() {
  const auto key = current_version_key();
  if (!key) return std::nullopt;
  return windows_version_from(reader_of(key->get()));
}

void refuse_old_windows(Attendance attendance) {
  const auto version = installed_windows_version();
  if (!version || version->major >= 10) return;
  auto configuration = presentation::load_active_configuration();
  const std::string website = configuration ? configuration->installer.website : "https://www.velmor.com/";
  const auto ask = [](std::string_view question) -> base::Result<bool> {
    auto answer = ui::ask_warning_question(question);
    if (!answer) return base::fail(answer.error());
    return *answer == ui::Answer::Yes;
  };
  const auto open = [](std::string_view address) { return ui::open_https_address(address); };
  if (!refuse_old_version(version, website, ask, open, attendance)) return;
  if (attendance == Attendance::Unattended) {
    std::fputs(("installer: " + windows_version_name(*version) + " is older than Windows 10\n").c_str(), stderr);
    std::fflush(stderr);
  }
  ExitProcess(3);
}

}  // namespace velmor::app
