#pragma once
// What a path names, read without following a final link.

#include <cstdint>
#include <filesystem>

#include "installer-base/result.hpp"

namespace velmor::base {

enum class FileKind {
  Missing,
  RegularFile,
  Directory,
  // A symbolic link or junction (a name-surrogate reparse point on Windows).
  Link,
  Other,
};

struct FileStatus {
  FileKind kind = FileKind::Missing;
  std::uint64_t size = 0;
};

// Fails with the system's error text when the path cannot be queried for a
// reason other than not existing.
Result<FileStatus> link_status(const std::filesystem::path& path);

}  // namespace velmor::base
