#pragma once
// Where a path really leads once every link on it has been followed, and
// whether one such path lies within another.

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

// Whether `inner` equals `outer` or lies below it; both are final paths.
// Letter case does not count on Windows.
bool final_path_within(const std::filesystem::path& inner, const std::filesystem::path& outer);

// Whether an open file or directory (a HANDLE or descriptor) now lies within
// `outer`, a final path.
inline Result<bool> opened_within(std::intptr_t handle, const std::filesystem::path& outer) {
  auto where = final_path_of(handle);
  if (!where) return fail(where.error());
  return final_path_within(*where, outer);
}

}  // namespace velmor::base
