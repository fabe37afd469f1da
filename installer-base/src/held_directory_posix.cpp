// The test systems' held directory: descriptors and the *at calls with
// O_NOFOLLOW, so that a link below the root is never followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "held_directory_state.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

namespace {

int fd_of(std::intptr_t h) { return static_cast<int>(h); }

std::string errno_text(int error) { return system_error_text(static_cast<unsigned long>(error)); }

std::string not_regular_text(const std::filesystem::path& path) { return shown_path(path) + " is not a regular file"; }

// Sets permission errors apart; a link is recognised by the callers themselves, from ELOOP.
OpenFailure failure_kind(int error) {
  return (error == EACCES || error == EPERM) ? OpenFailure::AccessDenied : OpenFailure::Other;
}

}  // namespace

namespace held {

// Makes the directory if asked, opens it without following a link, and reports absence, a link or
// a non-directory as a kind rather than an error. The descriptor for new directories has no use
// here; the mode 0755 applies, less the umask.
Result<Child> open_child_directory(std::intptr_t parent, std::string_view name, bool create,
                                   HeldDirectory::Descriptor) {
  const std::string native(name);
  // EEXIST passes because the open below finds out what is there.
  if (create && mkdirat(fd_of(parent), native.c_str(), 0755) != 0 && errno != EEXIST) {
    return fail(last_system_error_text());
  }
  // O_DIRECTORY and O_NOFOLLOW make the open itself refuse links and files, so nothing can be
  // exchanged between a check and its use.
  const int fd = openat(fd_of(parent), native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return Child{Child::Kind::Opened, fd};
  // Saved because fstatat below may overwrite errno.
  const int error = errno;
  if (error == ENOENT) return Child{Child::Kind::Missing};
  struct stat st {};
  // The failed open does not clearly tell a link from a file, so the entry is examined only to
  // name the reason.
  if (fstatat(fd_of(parent), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return Child{Child::Kind::Link};
    if (!S_ISDIR(st.st_mode)) return Child{Child::Kind::NotDirectory};
  }
  // Reached for a real directory that would not open, for example for lack of permission, and
  // reports the open's own error.
  return fail(errno_text(error));
}

void close_handle(std::intptr_t handle) { ::close(fd_of(handle)); }

std::string not_found_text() { return errno_text(ENOENT); }

std::string already_exists_text() { return errno_text(EEXIST); }

}  // namespace held

// For /opt/app, makes and opens /opt in the usual way, following links, then makes app inside it
// and refuses a link there. A path without a last name ("/opt/") or without a parent ("app") is
// rejected.
Result<HeldDirectory> HeldDirectory::open(const std::filesystem::path& path, Descriptor made) {
  if (!path.has_filename() || !path.has_parent_path()) return fail(shown_path(path) + " is not a directory");
  if (auto s = make_directories(path.parent_path()); !s) return fail(s.error());
  const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return fail(last_system_error_text());
  auto child = held::open_child_directory(parent, path.filename().native(), true, made);
  ::close(parent);
  // The parent descriptor is closed before the outcome is examined, so none of the returns below
  // has to do it.
  if (!child) return fail(child.error());
  if (child->kind == held::Child::Kind::Link) return fail(link_refused_text(path));
  if (child->kind != held::Child::Kind::Opened) return fail(shown_path(path) + " is not a directory");
  auto state = std::make_unique<State>();
  state->path = path;
  state->root = child->handle;
  return HeldDirectory(std::move(state));
}

// Like open, but makes nothing: a missing parent or directory gives an empty result, while a link
// or a non-directory is a failure.
Result<std::optional<HeldDirectory>> HeldDirectory::open_existing(const std::filesystem::path& path) {
  if (!path.has_filename() || !path.has_parent_path()) return fail(shown_path(path) + " is not a directory");
  const int parent = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) {
    if (errno == ENOENT) return std::optional<HeldDirectory>();
    return fail(last_system_error_text());
  }
  auto child = held::open_child_directory(parent, path.filename().native(), false, nullptr);
  ::close(parent);
  if (!child) return fail(child.error());
  if (child->kind == held::Child::Kind::Missing) return std::optional<HeldDirectory>();
  if (child->kind == held::Child::Kind::Link) return fail(link_refused_text(path));
  if (child->kind != held::Child::Kind::Opened) return fail(shown_path(path) + " is not a directory");
  auto state = std::make_unique<State>();
  state->path = path;
  state->root = child->handle;
  return std::optional<HeldDirectory>(HeldDirectory(std::move(state)));
}

// Opens the root by its whole path and follows links, the last component included, unlike open and
// open_existing. It needs no separate parent, so "/" works too.
Result<std::optional<HeldDirectory>> HeldDirectory::open_root(const std::filesystem::path& root) {
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<HeldDirectory>();
    return fail(last_system_error_text());
  }
  auto state = std::make_unique<State>();
  state->path = root;
  state->root = fd;
  return std::optional<HeldDirectory>(HeldDirectory(std::move(state)));
}

// Describes the entry itself, not a link's target. A default FileStatus is returned when the entry
// or a directory above it is missing.
Result<FileStatus> HeldDirectory::status(std::string_view relative) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return FileStatus{};
  struct stat st {};
  if (fstatat(fd_of(*parent->directory), std::string(parent->name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return FileStatus{};
    return fail(last_system_error_text());
  }
  FileStatus status;
  // Filled in for every kind; for a link it is the length of the target's text.
  status.size = static_cast<std::uint64_t>(st.st_size);
  status.kind = S_ISLNK(st.st_mode)   ? FileKind::Link
                : S_ISDIR(st.st_mode) ? FileKind::Directory
                : S_ISREG(st.st_mode) ? FileKind::RegularFile
                                      : FileKind::Other;
  return status;
}

// Makes no directories: a missing parent is reported as ENOENT. The access argument is not used on
// these systems.
std::expected<OutputFile, OutputFile::Failure> HeldDirectory::create_file(std::string_view relative, bool new_only,
                                                                          std::uint32_t) const {
  auto parent = this->parent(relative, false);
  if (!parent) {
    // The parent lookup reports only text, so a link on the way is recognised by the start of
    // link_refused_text's message; changing that wording changes the kind reported here.
    const auto kind = parent.error().starts_with("reparse points") ? OpenFailure::Link : OpenFailure::Other;
    return std::unexpected(OutputFile::Failure{kind, parent.error()});
  }
  if (!parent->directory) return std::unexpected(OutputFile::Failure{OpenFailure::Other, errno_text(ENOENT)});
  const std::string native(parent->name);
  // O_TRUNC is left out so that nothing is emptied before its type is known. O_NONBLOCK keeps the
  // open from waiting on a FIFO without a reader, and O_EXCL makes new_only fail if the name
  // exists.
  const int fd = openat(fd_of(*parent->directory), native.c_str(),
                        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (new_only ? O_EXCL : 0), 0644);
  if (fd < 0) {
    const int error = errno;
    // With O_NOFOLLOW, ELOOP means the last name is a link.
    if (error == ELOOP)
      return std::unexpected(OutputFile::Failure{OpenFailure::Link, link_refused_text(shown(relative))});
    return std::unexpected(OutputFile::Failure{failure_kind(error), errno_text(error)});
  }
  OutputFile file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::unexpected(OutputFile::Failure{OpenFailure::Other, last_system_error_text()});
  if (!S_ISREG(st.st_mode))
    return std::unexpected(OutputFile::Failure{OpenFailure::Other, not_regular_text(shown(relative))});
  // Emptied only now that the descriptor is known to be a regular file; earlier contents would
  // otherwise remain behind shorter new ones.
  if (ftruncate(fd, 0) != 0) return std::unexpected(OutputFile::Failure{OpenFailure::Other, last_system_error_text()});
  return file;
}

// The open shared by find_input and open_entry. The access bits are ignored and the file is opened
// for reading; an empty result means that the entry or its parent is missing.
Result<std::optional<InputFile>> HeldDirectory::open_as_itself(std::string_view relative, std::uint32_t,
                                                               bool file_only) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return std::optional<InputFile>();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before its type could be checked.
  const int fd = openat(fd_of(*parent->directory), std::string(parent->name).c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<InputFile>();
    if (errno == ELOOP) return fail(link_refused_text(shown(relative)));
    return fail(last_system_error_text());
  }
  InputFile file(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(last_system_error_text());
  // Checked on the open descriptor, so the answer is about the file that is returned. open_entry
  // passes false and also gets directories.
  if (file_only && !S_ISREG(st.st_mode)) return fail(not_regular_text(shown(relative)));
  return std::optional<InputFile>(std::move(file));
}

// True means removed, false that nothing was there; an entry that is not a regular file is a
// failure and stays.
Result<bool> HeldDirectory::remove_file(std::string_view relative) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return false;
  const std::string native(parent->name);
  struct stat st {};
  if (fstatat(fd_of(*parent->directory), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return fail(last_system_error_text());
  }
  // The status was taken without following links, so a link is refused here as well.
  if (!S_ISREG(st.st_mode)) return fail(not_regular_text(shown(relative)));
  if (unlinkat(fd_of(*parent->directory), native.c_str(), 0) != 0) {
    // The entry disappeared after the look above, which counts as absent.
    if (errno == ENOENT) return false;
    return fail(last_system_error_text());
  }
  return true;
}

// False covers both a missing directory and one that still has entries; neither is an error.
Result<bool> HeldDirectory::remove_empty_directory(std::string_view relative) const {
  if (relative.empty()) return fail("path is not a plain relative path: ");
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return false;
  const std::string native(parent->name);
  struct stat st {};
  if (fstatat(fd_of(*parent->directory), native.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    return fail(last_system_error_text());
  }
  // Tested first so that a link gets its own message instead of the system's "not a directory".
  if (S_ISLNK(st.st_mode)) return fail(link_refused_text(shown(relative)));
  if (unlinkat(fd_of(*parent->directory), native.c_str(), AT_REMOVEDIR) != 0) {
    // POSIX lets a system report a directory with entries by either ENOTEMPTY or EEXIST.
    if (errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT) return false;
    return fail(last_system_error_text());
  }
  // Without this the cache would go on handing out the removed directory, and one made later under
  // that name would not be found.
  if (auto held = state_->take(relative)) held::close_handle(*held);
  return true;
}

// Moves an open file to `relative`, whose directory must already exist.
Status HeldDirectory::rename_into(std::intptr_t file, std::string_view relative, bool replace) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return fail(errno_text(ENOENT));
  // No rename by descriptor here: where the open file is now, by its
  // descriptor's own link.
  std::error_code ec;
  // The link gives the file's present path, even if it was renamed after opening.
  const auto from = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(file), ec);
  if (ec) return fail(errno_text(ec.value()));
  const std::string native(parent->name);
  // `from` is absolute, so AT_FDCWD has no effect on it. Flag 0 replaces an existing target in one
  // step; RENAME_NOREPLACE fails with EEXIST instead.
  if (renameat2(AT_FDCWD, from.c_str(), fd_of(*parent->directory), native.c_str(), replace ? 0 : RENAME_NOREPLACE) !=
      0) {
    return fail(last_system_error_text());
  }
  return {};
}

// Lists one level in the order the system returns, unsorted; empty `relative` lists the root. A
// missing directory is a failure here, not an empty list.
Result<std::vector<std::string>> HeldDirectory::names(std::string_view relative) const {
  auto directory = this->directory(relative, false);
  if (!directory) return fail(directory.error());
  if (!*directory) return fail(errno_text(ENOENT));
  // Opening "." gives a descriptor with its own read position, which closedir can close while the
  // held handle stays open. A dup would share the position, and a second listing would start where
  // the first ended.
  const int copy = openat(fd_of(**directory), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return fail(last_system_error_text());
  DIR* listing = fdopendir(copy);
  if (listing == nullptr) {
    ::close(copy);
    return fail(last_system_error_text());
  }
  std::vector<std::string> out;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  closedir(listing);
  return out;
}

}  // namespace velmor::base
