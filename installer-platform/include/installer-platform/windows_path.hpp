#pragma once
// Windows path rules as text, so that they hold the same wherever they are
// tested. Paths are UTF-8; both slashes separate components except in
// verbatim ("\\?\") paths, where only the backslash does.

#include <string_view>

namespace velmor::platform {

// A drive letter with a root separator ("C:\x"), a UNC share ("\\server\share"),
// or a verbatim path ("\\?\C:\x", "\\?\UNC\server\share"), without ".."
// components; verbatim paths also without "." components.
bool is_absolute_normalized_path(std::string_view path);

}  // namespace velmor::platform
