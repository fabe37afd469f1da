#pragma once
// Where a development build writes a rendered page: a new file only, so that
// a snapshot run as administrator can replace nothing.

#include <cstdint>
#include <filesystem>
#include <span>

#include "installer-base/result.hpp"

namespace velmor::app {

// Writes `bytes` to a file made at `path` with its missing directories.
// A file or link already at `path`, or a link on the way to it, is refused
// and left as it is; a file that could not be written whole goes again.
base::Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace velmor::app
