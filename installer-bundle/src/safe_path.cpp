#include "installer-bundle/safe_path.hpp"

#include <array>

#include "installer-base/unicode.hpp"

namespace velmor::bundle {

namespace {

bool is_reserved_device(std::string_view component) {
  const auto stem = base::ascii_lower(component.substr(0, component.find('.')));
  static constexpr std::array<std::string_view, 4> plain = {"con", "prn", "aux", "nul"};
  for (auto name : plain) {
    if (stem == name) return true;
  }
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

bool is_safe_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.back() == ' ' || c.back() == '.') return false;
  if (c.find_first_of("<>\"|?*") != std::string_view::npos) return false;
  return !is_reserved_device(c);
}

}  // namespace

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  if (path.find(':') != std::string_view::npos) return false;
  if (base::has_control_character(path)) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find_first_of("/\\", start);
    if (!is_safe_component(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string unsafe_path_text(std::string_view path) { return "payload path is unsafe: " + std::string(path); }

std::string path_key(std::string_view path) {
  std::string slashed(path);
  for (auto& ch : slashed) {
    if (ch == '\\') ch = '/';
  }
  return base::to_lower(slashed);
}

}  // namespace velmor::bundle
