#include <windows.h>

#include <vector>

#include "installer-base/final_path.hpp"
#include "installer-base/utf.hpp"
#include "installer-platform/install_directory.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

namespace {

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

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
      auto resolved = base::final_path(*wide);
      if (!resolved) return base::fail(resolved.error());
      auto text = base::from_wide(resolved->native());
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
