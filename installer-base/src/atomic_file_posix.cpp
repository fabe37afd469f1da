/*
 * Replaces a file so that its path leads to the old content or the complete new content, never a
 * part. The bytes are written to a temporary file and flushed, and only then does a rename put
 * them at the target. An error before the rename leaves the target untouched.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "installer-base/atomic_file.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, bool write_through) {
  // A leftover temporary, or a link planted in its place, is removed and
  // the file made anew.
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return fail(last_system_error_text());
  // O_EXCL makes this fail if something took the name again after the unlink.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_system_error_text());
  std::size_t done = 0;
  // A write may take fewer bytes than asked: if 4 of 10 are taken, the next call sends 6 from
  // offset 4. Empty input skips the loop and yields an empty file.
  while (done < bytes.size()) {
    const auto n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // The text is taken before close, which may change errno.
      const auto error = last_system_error_text();
      close(fd);
      return fail(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the target's name on incomplete data.
  if (fsync(fd) != 0) {
    const auto error = last_system_error_text();
    close(fd);
    return fail(error);
  }
  if (close(fd) != 0) return fail(last_system_error_text());
  if (std::rename(temporary.c_str(), target.c_str()) != 0) return fail(last_system_error_text());
  if (write_through) {
    // The rename itself is a change to the directory, so that is flushed too. A bare file name has
    // no parent path and means ".". Errors here are not reported, since the target is already
    // replaced.
    const int dir = open(target.parent_path().empty() ? "." : target.parent_path().c_str(), O_RDONLY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return {};
}

}  // namespace velmor::base
