#include "installer-platform/install_directory.hpp"

#include <algorithm>

#include "installer-base/utf.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::platform {

bool is_acceptable_install_directory(std::string_view path) { return has_final_name(path); }

std::string unacceptable_install_directory_text(std::string_view path) {
  return "安装目录必须是带有目录名的绝对路径：" + std::string(path);
}

base::Result<std::string> game_download_directory(std::string_view install_directory,
                                                  const presentation::ApplicationConfiguration& c) {
  const auto root = windows_path_root(install_directory);
  if (!root) return base::fail("installation directory has no root: " + std::string(install_directory));
  const auto& selected = c.storage.selected_download_directory_name;
  auto candidate = join_windows_path(join_windows_path(*root, c.installer.install_directory_name), selected);
  const auto d = windows_path_components(install_directory);
  const auto k = windows_path_components(candidate);
  bool inside = k.size() >= d.size();
  for (std::size_t i = 0; inside && i < d.size(); ++i) inside = equal_ascii_insensitive(k[i], d[i]);
  if (inside) candidate = join_windows_path(*root, selected);
  if (!base::is_valid_utf8(candidate)) return base::fail("Windows game directory is not valid Unicode");
  return candidate;
}

bool is_unambiguous_absolute_path(std::string_view path) {
  const auto root = windows_path_root(path);
  if (!root || has_dot_components(path.substr(std::min(root->size(), path.size())))) return false;
  for (auto part : windows_path_components(path)) {
    if (part.ends_with(' ') || part.ends_with('.') || part.find(':') != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace velmor::platform
