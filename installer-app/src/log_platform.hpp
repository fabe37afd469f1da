#pragma once
// What the installer log needs from the operating system; one file per system.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::app::detail {

// Whole seconds since 1970 from the precise system clock; fails with
// "second time provided was later than self" before 1970.
base::Result<std::uint64_t> unix_seconds_now();

// Opens for appending (created if absent, shared for read, write and delete),
// writes `bytes` in one write, closes.
base::Status append_to_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace velmor::app::detail
