// The test systems' private directory: owned by the effective user, writable
// by nobody else, and used through its descriptor with the *at calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/system_error.hpp"
#include "private_directory_names.hpp"
#include "tree_removal.hpp"

namespace velmor::base {

namespace {

std::string errno_text(int error) { return system_error_text(static_cast<unsigned long>(error)); }

// Why the directory open as `fd` is not ours; nothing when it is.
std::optional<std::string> distrust(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "it cannot be examined: " + last_system_error_text();
  // The effective user is the one that owns what this process creates.
  if (st.st_uid != geteuid()) return std::string("it has another owner");
  // One write bit for group or others is enough: 0755 passes, 0775 does not.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string("others may change it");
  return std::nullopt;
}

// Moves aside (or removes when empty) whatever is at `path`, never following
// it, in place of the copy an earlier run set aside.
Status set_aside(const std::filesystem::path& path, const PrivateDirectory::Note& note) {
  // rmdir takes only an empty directory; a link, a file or a full directory makes it fail and goes
  // on to the move below.
  if (rmdir(path.c_str()) == 0) return {};
  // Both names of the move are resolved in this one open directory, so the entry cannot end up in
  // another.
  const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return fail(last_system_error_text());
  const auto name = path.filename().native();
  const auto move_to = [&](const std::string& aside) {
    // RENAME_NOREPLACE turns a taken name into EEXIST instead of overwriting it, and the steps
    // below rely on that code. Zero means moved.
    return renameat2(parent, name.c_str(), parent, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
  };
  const auto aside = detail::aside_name(name);
  int error = move_to(aside);
  if (error == EEXIST) {
    if (auto removed = detail::remove_tree(parent, aside); removed) {
      error = move_to(aside);
    } else if (note) {
      note("earlier copy " + aside + " not removed: " + removed.error());
    }
  }
  // error is still EEXIST only if the fixed name could not be freed or was taken again. Success or
  // another error skips these numbered names.
  for (unsigned attempt = 0; attempt < 4 && error == EEXIST; ++attempt) {
    error = move_to(detail::aside_name(name, attempt));
  }
  ::close(parent);
  // error holds the result of the last move; errno may have changed in close.
  if (error != 0) return fail(errno_text(error));
  return {};
}

}  // namespace

// Each round makes the directory or finds one, opens it and examines it through the descriptor, so
// the directory returned is the one examined. A refused entry is moved aside and the next round
// starts afresh; after four rounds the call gives up.
Result<PrivateDirectory> PrivateDirectory::open(const std::filesystem::path& path, const Note& note) {
  if (const auto parent = path.parent_path(); !parent.empty()) {
    if (auto made = make_directories(parent); !made) return fail(made.error());
  }
  const auto shown = os_to_utf8_lossy(path.native());
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    // EEXIST is not a failure: whatever has the name is judged below in the same way as a
    // directory just made.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(last_system_error_text());
    // O_DIRECTORY and O_NOFOLLOW make the open fail on a file or a link, and the lstat below then
    // finds out which it was.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::optional<std::string> reason;
    if (fd < 0) {
      // Kept because lstat may overwrite errno, and the last branch reports the open's own error.
      const int error = errno;
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) continue;  // gone meanwhile: make it again
        return fail(last_system_error_text());
      }
      if (S_ISLNK(st.st_mode)) {
        reason = "it is a link";
      } else if (!S_ISDIR(st.st_mode)) {
        reason = "it is not a directory";
      } else {
        // A real directory that cannot be opened, for example for lack of permission, is an error
        // and is not moved aside.
        return fail(errno_text(error));
      }
    } else {
      reason = distrust(fd);
      if (!reason) return PrivateDirectory(fd, path);
      ::close(fd);
    }
    if (note) note("installer directory " + shown + " set aside: " + *reason);
    // The move frees the path, so the mkdir of a following round can succeed.
    if (auto moved = set_aside(path, note); !moved) return fail(moved.error());
  }
  return fail(shown + " keeps being replaced");
}

void PrivateDirectory::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

std::expected<OutputFile, OutputFile::Failure> PrivateDirectory::create_new(std::string_view name) const {
  if (!detail::is_single_component(name)) {
    return std::unexpected(OutputFile::Failure{OpenFailure::Other, detail::single_component_refused_text(name)});
  }
  // openat needs a terminated string, which a string_view does not promise.
  const std::string native(name);
  const int fd =
      openat(static_cast<int>(handle_), native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    // A name already in use gives EEXIST from O_EXCL, even for a dangling link, and is reported as
    // Other.
    const auto kind = (error == EACCES || error == EPERM) ? OpenFailure::AccessDenied : OpenFailure::Other;
    return std::unexpected(OutputFile::Failure{kind, errno_text(error)});
  }
  return OutputFile(fd);
}

// A missing name is not an error but an empty optional; an entry that is no regular file with one
// name is an error.
Result<std::optional<InputFile>> PrivateDirectory::open_locked(std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const std::string native(name);
  // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO, which the type
  // check then refuses.
  const int fd = openat(static_cast<int>(handle_), native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<InputFile>();
    if (errno == ELOOP) return fail(detail::not_regular_text(path_ / native));
    return fail(last_system_error_text());
  }
  // file owns fd before the checks, so their failing returns need no close.
  InputFile file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(last_system_error_text());
  // Asked of the open descriptor, so the answer is about the file returned. A link count of 2
  // means that the same contents can also be reached under another name, perhaps outside this
  // directory.
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(detail::not_regular_text(path_ / native));
  return std::optional<InputFile>(std::move(file));
}

Result<bool> PrivateDirectory::remove(std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const std::string native(name);
  // Without AT_REMOVEDIR this removes a file or a link itself, not a directory. The result tells
  // whether there was something to remove.
  if (unlinkat(static_cast<int>(handle_), native.c_str(), 0) == 0) return true;
  if (errno == ENOENT) return false;
  return fail(last_system_error_text());
}

Status PrivateDirectory::rename_into(const InputFile& file, std::string_view name) const {
  return rename_handle_into(file.native_handle(), name);
}

Status PrivateDirectory::rename_handle_into(std::intptr_t file, std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  // No rename by descriptor here: where the open file is now, by its
  // descriptor's own link.
  std::error_code ec;
  // For descriptor 7 this reads /proc/self/fd/7, which gives the file's present path even if it
  // was renamed after the open.
  const auto from = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file), ec);
  if (ec) return fail(errno_text(ec.value()));
  const std::string native(name);
  // An existing file called name is replaced in one step. Source and directory must be on the same
  // file system, or the rename fails with EXDEV.
  if (renameat(AT_FDCWD, from.c_str(), static_cast<int>(handle_), native.c_str()) != 0) {
    return fail(last_system_error_text());
  }
  return {};
}

Status PrivateDirectory::append(std::string_view name, std::string_view bytes) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const std::string native(name);
  // O_APPEND moves to the end of the file as part of each write. O_NONBLOCK makes a FIFO without a
  // reader fail at once instead of waiting.
  const int fd = openat(static_cast<int>(handle_), native.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) return fail(detail::not_regular_text(path_ / native));
    return fail(last_system_error_text());
  }
  // Closes fd on each of the returns below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(last_system_error_text());
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return fail(detail::not_regular_text(path_ / native));
  // A single call keeps the bytes together. A short write is reported, not continued, because the
  // rest could land behind another writer's bytes; what was written stays in the file.
  const auto written = ::write(fd, bytes.data(), bytes.size());
  if (written < 0) return fail(last_system_error_text());
  if (static_cast<std::size_t>(written) != bytes.size()) return fail("short write to " + os_to_utf8_lossy(native));
  return {};
}

}  // namespace velmor::base
