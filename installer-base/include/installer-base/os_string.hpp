#pragma once
// Arguments and paths as the operating system hands them over: UTF-16 on
// Windows, bytes elsewhere. They may be invalid Unicode and stay in this form
// until a caller decides how to convert them.

#include <filesystem>
#include <optional>
#include <string>

namespace velmor::base {

using OsString = std::filesystem::path::string_type;

// The text of `value`, or nothing when it is not valid Unicode.
std::optional<std::string> os_to_utf8(const OsString& value);

// The text of `value` with every invalid sequence replaced by U+FFFD.
std::string os_to_utf8_lossy(const OsString& value);

// A path as messages and logs show it: lossy, since a message must not fail.
std::string shown_path(const std::filesystem::path& path);

// `text` must be valid UTF-8 (as every std::string inside the program is).
OsString utf8_to_os(std::string_view text);

}  // namespace velmor::base
