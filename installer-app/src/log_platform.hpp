#pragma once
// What the installer log needs from the operating system; one file per system.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::app::detail {

// Whole seconds since 1970 from the precise system clock; fails with
// "second time provided was later than self" before 1970.
base::Result<std::uint64_t> unix_seconds_now();

inline constexpr std::string_view kLogFileRefusedText = "installer log file is not a regular file";

// Opens for appending (created if absent, shared for read, write and delete),
// writes `bytes` in one write, closes. The file must be a regular file with a
// single name, opened without following a link, and lie in its directory.
base::Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmor::app::detail
