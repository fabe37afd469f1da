/*
 * Identifies a file by its device and inode numbers, so that two paths or open files can be
 * compared without comparing names. Nothing at a path is an empty optional, not an error.
 */
#include <sys/stat.h>

#include <cerrno>

#include "installer-base/file_identity.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

Result<std::optional<FileIdentity>> file_identity(const std::filesystem::path& path) {
  struct stat st {};
  // lstat describes a link itself; stat would give the identity of its target.
  if (lstat(path.c_str(), &st) != 0) {
    // ENOTDIR means a parent in the path is not a directory, so nothing can exist there.
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<FileIdentity>();
    return fail(last_system_error_text());
  }
  return std::optional<FileIdentity>(
      FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)});
}

Result<FileIdentity> file_identity(const InputFile& file) {
  struct stat st {};
  // Asks the open descriptor, so a later rename or swap at the path does not matter.
  if (fstat(static_cast<int>(file.native_handle()), &st) != 0) return fail(last_system_error_text());
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace velmor::base
