#pragma once
// Windows path rules as text, so that they hold the same wherever they are
// tested. Paths are UTF-8; both slashes separate components except in
// verbatim ("\\?\") paths, where only the backslash does.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// The root of an absolute path with its trailing separator: "C:\",
// "\\server\share\", "\\?\C:\"; nothing for relative or rootless paths.
std::optional<std::string> windows_path_root(std::string_view path);

// The components after the root; "." components and empty ones dropped.
std::vector<std::string_view> windows_path_components(std::string_view path);

// ASCII case-insensitive equality, as Windows compares names here.
bool equal_ascii_insensitive(std::string_view a, std::string_view b);

// Absolute, and the last component is a name (not a root, ".", "..").

// A drive letter with a root separator ("C:\x"), a UNC share ("\\server\share"),
// or a verbatim path ("\\?\C:\x", "\\?\UNC\server\share"), without ".."
// components; verbatim paths also without "." components.
bool is_absolute_normalized_path(std::string_view path);

bool has_final_name(std::string_view path);

// Whether any component, separated by either slash, is "." or "..".
bool has_dot_components(std::string_view path);

// `base` and `name` with exactly one backslash between them; slashes in
// `name` (a payload path, for instance) become backslashes.
std::string join_windows_path(std::string_view base, std::string_view name);

}  // namespace velmor::platform
