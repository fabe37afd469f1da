/*
 * Creates a secret's file on POSIX, writes it in one go and reports how far that got.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "owner_only_file.hpp"

namespace velmor::pack {

NewFileOutcome write_owner_only_file(const std::filesystem::path& path, std::string_view text) {
  // O_EXCL refuses whatever is already at the path, a link included. The mode applies from
  // creation, so there is no moment with wider access.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno == EEXIST ? NewFileOutcome::Exists : NewFileOutcome::NotCreated;
  // A short write counts as failed. fsync runs only after a full write, but close below runs in
  // either case.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  return written && closed ? NewFileOutcome::Written : NewFileOutcome::NotWritten;
}

}  // namespace velmor::pack
