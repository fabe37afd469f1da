#include "installer-platform/windows_path.hpp"

#include <vector>

namespace velmor::platform {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_drive(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Components after the prefix; `verbatim` splits at backslashes only.
std::vector<std::string_view> components(std::string_view rest, bool verbatim) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i == rest.size() || rest[i] == '\\' || (!verbatim && rest[i] == '/')) {
      out.push_back(rest.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

bool components_ok(std::string_view rest, bool verbatim) {
  for (auto c : components(rest, verbatim)) {
    if (c == "..") return false;
    if (verbatim && c == ".") return false;
  }
  return true;
}

// "\\server\share": both parts present.
bool unc_share(std::string_view rest, bool verbatim, std::size_t& consumed) {
  const auto sep = [&](char c) { return c == '\\' || (!verbatim && c == '/'); };
  std::size_t i = 0;
  while (i < rest.size() && !sep(rest[i])) ++i;
  if (i == 0 || i == rest.size()) return false;
  std::size_t j = i + 1;
  while (j < rest.size() && !sep(rest[j])) ++j;
  if (j == i + 1) return false;
  consumed = j;
  return true;
}

}  // namespace

bool is_absolute_normalized_path(std::string_view p) {
  if (p.starts_with("\\\\?\\")) {
    std::string_view rest = p.substr(4);
    if (rest.starts_with("UNC\\")) {
      std::size_t used = 0;
      if (!unc_share(rest.substr(4), true, used)) return false;
      return components_ok(rest.substr(4 + used), true);
    }
    if (rest.empty()) return false;
    return components_ok(rest, true);
  }
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    if (p.size() >= 3 && (p[2] == '?' || p[2] == '.')) return false;  // device namespaces
    std::size_t used = 0;
    if (!unc_share(p.substr(2), false, used)) return false;
    return components_ok(p.substr(2 + used), false);
  }
  if (is_drive(p) && p.size() >= 3 && is_separator(p[2])) return components_ok(p.substr(3), false);
  return false;
}

}  // namespace velmor::platform
