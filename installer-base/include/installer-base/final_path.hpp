#pragma once
// Where a path really leads once every link on it has been followed.

#include <cstdint>
#include <filesystem>

#include "installer-base/result.hpp"

namespace velmor::base {

// The absolute path of the existing file or directory `path` names, in the
// file system's own spelling (letter case, long names; no "\\?\" prefix for
// drive paths).
Result<std::filesystem::path> final_path(const std::filesystem::path& path);

// The path an open file or directory (a HANDLE or descriptor) has now.
Result<std::filesystem::path> final_path_of(std::intptr_t handle);

}  // namespace velmor::base
