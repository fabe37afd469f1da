/*
 * Creates or empties files for writing, then writes, syncs, and closes, deletes or hands them on
 * through one descriptor. The create functions differ in access mode and in whether an existing
 * file is refused; open_for_writing does the work for them. flush_into_input, flush_and_close and
 * discard each give the descriptor up, even on failure, so no write may follow them.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

std::expected<OutputFile, OutputFile::Failure> OutputFile::create(const std::filesystem::path& path,
                                                                  std::uint32_t /*extra_access*/) {
  return open_for_writing(path, O_WRONLY);
}

std::expected<OutputFile, OutputFile::Failure> OutputFile::create_new(const std::filesystem::path& path,
                                                                      std::uint32_t /*extra_access*/) {
  return open_for_writing(path, O_WRONLY, true);
}

std::expected<OutputFile, OutputFile::Failure> OutputFile::create_readable(const std::filesystem::path& path) {
  return open_for_writing(path, O_RDWR);
}

std::expected<OutputFile, OutputFile::Failure> OutputFile::open_for_writing(const std::filesystem::path& path,
                                                                            std::uint32_t access, bool new_only) {
  // O_NOFOLLOW refuses a link only in the last component; earlier ones are still followed. The
  // mode 0644, less the umask, applies only to a file made here.
  const int fd =
      open(path.c_str(), static_cast<int>(access) | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (new_only ? O_EXCL : 0), 0644);
  if (fd < 0) {
    const int error = errno;
    const auto kind = (error == EACCES || error == EPERM) ? OpenFailure::AccessDenied
                      : error == ETXTBSY                  ? OpenFailure::Sharing
                      : error == ELOOP                    ? OpenFailure::Link
                                                          : OpenFailure::Other;
    if (kind == OpenFailure::Link) return std::unexpected(Failure{kind, link_refused_text(path)});
    return std::unexpected(Failure{kind, system_error_text(static_cast<unsigned long>(error))});
  }
  // file takes fd over before the truncation, so the failing return below need not close it by
  // hand.
  OutputFile file(fd);
  if (ftruncate(fd, 0) != 0) return std::unexpected(Failure{OpenFailure::Other, last_system_error_text()});
  return file;
}

Status OutputFile::discard() {
  // The name is looked up from the descriptor, so this must come before close().
  const auto where = final_path_of(handle_.get());
  close();
  if (!where) return fail(where.error());
  if (unlink(where->c_str()) != 0) return fail(last_system_error_text());
  return {};
}

Result<InputFile> OutputFile::flush_into_input() {
  // From here this function alone must close fd. The result can be read only if the file was
  // opened O_RDWR, as create_readable does.
  const int fd = static_cast<int>(handle_.release());
  if (fsync(fd) != 0 || lseek(fd, 0, SEEK_SET) < 0) {
    // The text is taken before close can change errno.
    const auto error = last_system_error_text();
    ::close(fd);
    return fail(error);
  }
  return InputFile(fd);
}

Status OutputFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(static_cast<int>(handle_.get()), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      // A signal came before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return fail(last_system_error_text());
    }
    // A write may take less than offered: if 4 of 10 bytes went, the next round offers 6 from
    // offset 4.
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Status OutputFile::flush() {
  if (fsync(static_cast<int>(handle_.get())) != 0) return fail(last_system_error_text());
  return {};
}

Status OutputFile::flush_and_close() {
  // The descriptor is closed even when the sync failed, and the sync's error is the one reported.
  const bool synced = fsync(static_cast<int>(handle_.get())) == 0;
  const auto error = synced ? std::string() : last_system_error_text();
  const bool closed = ::close(static_cast<int>(handle_.release())) == 0;
  if (!synced) return fail(error);
  if (!closed) return fail(last_system_error_text());
  return {};
}

std::filesystem::path current_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace velmor::base
