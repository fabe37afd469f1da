// What the custom page shows beside its choices: the space line, and the
// folder a pick becomes.
#include "installer-app/setup_flow.hpp"
#include "installer-base/os_string.hpp"
#include "installer-platform/windows_path.hpp"

namespace velmor::app {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kGiB = 1073741824;

}  // namespace

std::string space_text(std::uint64_t required, std::optional<std::uint64_t> free_bytes) {
  const auto free_gb = [&] { return std::to_string(*free_bytes / kGiB) + "GB"; };
  if (required == 0) return free_bytes ? "可用空间：" + free_gb() : std::string();
  const auto need = std::to_string(required / kMiB + (required % kMiB != 0 ? 1 : 0)) + "MB";
  if (!free_bytes) return "所需空间：" + need;
  return "所需空间：" + need + " 可用空间：" + free_gb();
}

fs::path directory_from_folder(const fs::path& folder, std::string_view install_directory_name) {
  // Either separator, on any system: the picker's answer is a Windows path.
  const auto is_separator = [](auto c) { return c == '\\' || c == '/'; };
  auto text = folder.native();
  auto end = text.size();
  while (end > 0 && is_separator(text[end - 1])) --end;
  auto begin = end;
  while (begin > 0 && !is_separator(text[begin - 1])) --begin;
  const auto last = base::os_to_utf8(text.substr(begin, end - begin));
  if (last && platform::equal_ascii_insensitive(*last, install_directory_name)) return folder;
  if (end == text.size()) text += base::utf8_to_os("\\");
  return fs::path(text + base::utf8_to_os(install_directory_name));
}

}  // namespace velmor::app
