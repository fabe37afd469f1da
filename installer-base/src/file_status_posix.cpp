/*
 * Classifies what a path names with a single lstat, so a link is reported as a link and not as its
 * target. A path that names nothing is an ordinary result, not an error.
 */
#include <sys/stat.h>

#include <cerrno>

#include "installer-base/file_status.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

Result<FileStatus> link_status(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent component is not a directory, so nothing can exist at this path
    // either.
    if (errno == ENOENT || errno == ENOTDIR) return FileStatus{};
    return fail(last_system_error_text());
  }
  FileStatus status;
  status.size = static_cast<std::uint64_t>(st.st_size);
  if (S_ISREG(st.st_mode))
    status.kind = FileKind::RegularFile;
  else if (S_ISDIR(st.st_mode))
    status.kind = FileKind::Directory;
  else if (S_ISLNK(st.st_mode))
    status.kind = FileKind::Link;
  else
    status.kind = FileKind::Other;
  return status;
}

}  // namespace velmor::base
