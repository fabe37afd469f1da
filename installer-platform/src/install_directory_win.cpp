#include <windows.h>

#include <vector>

#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

base::Result<std::wstring> final_path(const std::wstring& path) {
  base::UniqueFile handle(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) return base::fail(base::last_system_error_text());
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle.get(), out.data(), static_cast<DWORD>(out.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return base::fail(base::last_system_error_text());
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  // "\\?\C:\x" → "C:\x", "\\?\UNC\server\share" → "\\server\share"
  if (out.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + out.substr(8);
  if (out.starts_with(L"\\\\?\\")) return out.substr(4);
  return out;
}

}  // namespace

base::Result<std::string> canonical_install_directory(std::string_view path) {
  if (!is_unambiguous_absolute_path(path)) {
    return base::fail("installation directory must be an unambiguous absolute path");
  }
  const auto root = windows_path_root(path);
  auto parts = windows_path_components(path);
  std::vector<std::string> removed;
  for (;;) {
    std::string existing = *root;
    for (auto part : parts) existing = join_windows_path(existing, part);
    auto wide = base::to_wide(existing);
    if (!wide) return base::fail(wide.error());
    if (exists(*wide)) {
      auto resolved = final_path(*wide);
      if (!resolved) return base::fail(resolved.error());
      auto text = base::from_wide(*resolved);
      if (!text) return base::fail(text.error());
      std::string out = std::move(*text);
      for (auto it = removed.rbegin(); it != removed.rend(); ++it) out = join_windows_path(out, *it);
      return out;
    }
    if (parts.empty()) return base::fail("installation path has no existing root");
    removed.emplace_back(parts.back());
    parts.pop_back();
  }
}

}  // namespace velmor::platform
