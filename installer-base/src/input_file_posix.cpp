/*
 * Reads files through a POSIX descriptor that InputFile keeps in handle_. Renaming and deleting
 * need a path, so they look up the file's current one from the descriptor through /proc/self/fd.
 * The system keeps the position with the open file, so seek() sets where the next read() starts.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

Result<InputFile> InputFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_system_error_text());
  return InputFile(fd);
}

// A plain open: POSIX open has no sharing modes to ask for.
Result<InputFile> InputFile::open_locked(const std::filesystem::path& path) { return open(path); }

Result<InputFile> InputFile::duplicate() const {
  // The copy shares its file position with the original, so reading through one moves both.
  const int fd = fcntl(static_cast<int>(handle_.get()), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(last_system_error_text());
  return InputFile(fd);
}

Status InputFile::rename_to(const std::filesystem::path& to) {
  std::error_code ec;
  const auto from = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle_.get()), ec);
  if (ec) return fail(system_error_text(static_cast<unsigned long>(ec.value())));
  if (std::rename(from.c_str(), to.c_str()) != 0) return fail(last_system_error_text());
  return {};
}

Status InputFile::delete_on_close() const {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle_.get()), ec);
  if (ec) return fail(system_error_text(static_cast<unsigned long>(ec.value())));
  // The name goes at once; the data stays readable until the last descriptor closes.
  if (::unlink(path.c_str()) != 0) return fail(last_system_error_text());
  return {};
}

Result<std::uint64_t> InputFile::length() const {
  struct stat st {};
  if (fstat(static_cast<int>(handle_.get()), &st) != 0) return fail(last_system_error_text());
  return static_cast<std::uint64_t>(st.st_size);
}

Status InputFile::seek(std::uint64_t offset) {
  // A larger offset would turn negative in the signed cast.
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return fail(system_error_text(EINVAL));
  if (lseek(static_cast<int>(handle_.get()), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(last_system_error_text());
  return {};
}

Result<std::size_t> InputFile::read(std::span<std::uint8_t> buffer) {
  while (true) {
    const auto n = ::read(static_cast<int>(handle_.get()), buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    // A signal that came before any data is no failure, so the read is tried again.
    if (errno != EINTR) return fail(last_system_error_text());
  }
}

}  // namespace velmor::base
