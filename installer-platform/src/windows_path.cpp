/*
 * Examines and joins Windows paths purely as text, with no system calls. Paths with the verbatim
 * prefix "\\?\" follow stricter rules throughout: only a backslash separates, and dots are not
 * special names there. A path is first matched to a prefix, either a drive or a server and share,
 * and the remainder is then split into components.
 */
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
  // The loop runs one step past the end so that the last component is added too. Empty parts are
  // kept: "a\\b" gives "a", "" and "b", and an empty text gives one empty part.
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
    // ".." is refused in both forms, while "." is refused only in verbatim paths, where Windows
    // would not resolve it.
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
  // Counts the characters of "server\share" without the separator after it: "server\share\x" gives
  // 12. It is set only on success.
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
  // The separator after the colon is required, because "C:x" is relative to the current directory
  // of that drive.
  if (is_drive(p) && p.size() >= 3 && is_separator(p[2])) return components_ok(p.substr(3), false);
  return false;
}

// The root comes back with backslashes and one at the end: "//server/share/x" gives
// "\\server\share\". Verbatim paths have a root here only if a drive or UNC share follows the
// prefix.
std::optional<std::string> windows_path_root(std::string_view p) {
  if (p.starts_with("\\\\?\\")) {
    const auto rest = p.substr(4);
    if (rest.starts_with("UNC\\")) {
      std::size_t used = 0;
      if (!unc_share(rest.substr(4), true, used)) return std::nullopt;
      return std::string(p.substr(0, 8 + used)) + "\\";
    }
    if (is_drive(rest)) return std::string(p.substr(0, 6)) + "\\";
    return std::nullopt;
  }
  if (p.size() >= 2 && is_separator(p[0]) && is_separator(p[1])) {
    if (p.size() >= 3 && (p[2] == '?' || p[2] == '.')) return std::nullopt;  // device namespaces
    std::size_t used = 0;
    if (!unc_share(p.substr(2), false, used)) return std::nullopt;
    std::string root(p.substr(0, 2 + used));
    for (auto& c : root) {
      if (c == '/') c = '\\';
    }
    return root + "\\";
  }
  if (is_drive(p) && p.size() >= 3 && is_separator(p[2])) return std::string(p.substr(0, 2)) + "\\";
  return std::nullopt;
}

std::vector<std::string_view> windows_path_components(std::string_view p) {
  const auto root = windows_path_root(p);
  const bool verbatim = p.starts_with("\\\\?\\");
  std::string_view rest = p;
  // The root's final backslash may not exist in the path, so it is not counted: "C:\a" loses 2
  // characters, leaving "\a". For a bare "\\server\share" that removes exactly everything. A path
  // without a root is split whole.
  if (root) rest.remove_prefix(std::min(root->size() - 1, p.size()));
  std::vector<std::string_view> out;
  for (auto c : components(rest, verbatim)) {
    if (!c.empty() && c != ".") out.push_back(c);
  }
  return out;
}

bool equal_ascii_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto x = a[i], y = b[i];
    // Only A to Z are folded, so the result does not depend on the locale; bytes of other UTF-8
    // characters must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool has_final_name(std::string_view p) {
  if (!windows_path_root(p)) return false;
  const bool verbatim = p.starts_with("\\\\?\\");
  std::string_view trimmed = p;
  while (!trimmed.empty() && (trimmed.back() == '\\' || (!verbatim && trimmed.back() == '/'))) trimmed.remove_suffix(1);
  const auto parts = components(trimmed, verbatim);
  if (parts.empty()) return false;
  const auto last = parts.back();
  // The last test rejects bare roots. "C:\" is trimmed to "C:", which looks like a name, but the
  // path has no components after its root.
  return !last.empty() && last != "." && last != ".." && windows_path_components(p).size() > 0;
}

bool has_dot_components(std::string_view path) {
  while (!path.empty()) {
    const auto end = path.find_first_of("\\/");
    const auto part = path.substr(0, end);
    if (part == "." || part == "..") return true;
    // substr(0, npos) takes the whole remainder, so the last part is checked before the path is
    // emptied and the loop ends.
    path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
  }
  return false;
}

std::string join_windows_path(std::string_view base, std::string_view name) {
  std::string out(base);
  // An empty base gets no separator, so the result stays relative. Slashes are converted only in
  // the name: "C:\Games" and "bin/a.dll" give "C:\Games\bin\a.dll".
  if (!out.empty() && out.back() != '\\') out += '\\';
  for (char c : name) out += c == '/' ? '\\' : c;
  return out;
}

}  // namespace velmor::platform
