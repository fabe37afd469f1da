// The held directory on Windows: every directory and file below the root is
// opened with NtCreateFile relative to a held directory handle, one component
// at a time and as itself (FILE_OPEN_REPARSE_POINT), so no path is parsed
// again after a check and no link is ever followed.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "held_directory_state.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/relative_open.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

namespace {

// Handles cross the system-neutral interfaces as integers. These casts change only the type and
// pass no ownership, so a UniqueFile still closes its handle unless release() is called.
HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t wrap(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// For opens that must get along with whoever else has the object open: looking, reading, removing
// a file, and reaching ancestors by path.
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What the installer does with a directory it holds: list it, make entries
// in it, set its access list and owner. No delete sharing: while it is held
// nobody can rename it away. No delete access either, which every other
// opener would then have to share: its removal opens it anew.
constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_ADD_FILE |
                                         FILE_ADD_SUBDIRECTORY | READ_CONTROL | WRITE_DAC | WRITE_OWNER;
constexpr ULONG kDirectorySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Gives create_file's caller a kind to act on beside the text. A status not listed becomes Other,
// and its text still says what happened.
OpenFailure failure_kind(NTSTATUS status) {
  switch (status) {
    case STATUS_SHARING_VIOLATION:
      return OpenFailure::Sharing;
    case STATUS_FILE_LOCK_CONFLICT:
    case STATUS_LOCK_NOT_GRANTED:
      return OpenFailure::Lock;
    case STATUS_ACCESS_DENIED:
    case STATUS_CANNOT_DELETE:
      return OpenFailure::AccessDenied;
    default:
      return OpenFailure::Other;
  }
}

std::string not_regular_text(const std::filesystem::path& path) { return shown_path(path) + " is not a regular file"; }

// Needs a handle opened with DELETE. It only marks the file: the name goes when the last handle to
// it closes, which is why remove_file closes its own handle explicitly afterwards.
Status set_delete_disposition(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition))) {
    return fail(last_system_error_text());
  }
  return {};
}

// The first existing directory of `path` and its ancestors, opened by path;
// the names of the missing ones below it, outermost first.
Result<std::pair<UniqueFile, std::vector<std::string>>> existing_ancestor(const std::filesystem::path& path) {
  std::vector<std::string> missing;
  auto current = path;
  // Climbs until an open succeeds. For `C:\a\b\c` where only `C:\a` exists, it collects "c", then
  // "b", opens `C:\a`, and returns the names reversed as "b", "c", the order in which they have to
  // be made.
  for (;;) {
    UniqueFile handle(CreateFileW(current.c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (handle) {
      std::reverse(missing.begin(), missing.end());
      return std::pair{std::move(handle), std::move(missing)};
    }
    const DWORD error = GetLastError();
    // Only a missing directory sends the walk one level up. Anything else, such as denied access,
    // ends it, because the directory may well exist.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return fail(system_error_text(error));
    const auto parent = current.parent_path();
    // Nothing is left to climb to: a drive root is its own parent and has no file name, and a
    // relative path runs out of parents. The not-found error of this level is reported.
    if (parent.empty() || parent == current || !current.has_filename()) return fail(system_error_text(error));
    missing.push_back(os_to_utf8_lossy(current.filename().native()));
    current = parent;
  }
}

}  // namespace

namespace held {

Result<Child> open_child_directory(std::intptr_t parent, std::string_view name, bool create,
                                   HeldDirectory::Descriptor made) {
  // FILE_OPEN_IF opens or makes the directory in one step, so nobody can put something else there
  // between a check and the creation. The cast is needed because the parameter type is not const.
  const auto opened =
      open_relative(native(parent), name, kDirectoryAccess, kDirectorySharing, create ? FILE_OPEN_IF : FILE_OPEN,
                    FILE_DIRECTORY_FILE, const_cast<PSECURITY_DESCRIPTOR>(made));
  // These two statuses are failures to NT_SUCCESS, so they are sorted out first and become answers
  // that the caller can tell apart from real errors.
  if (is_missing(opened.status)) return Child{Child::Kind::Missing};
  if (opened.status == STATUS_NOT_A_DIRECTORY) return Child{Child::Kind::NotDirectory};
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  UniqueFile handle(opened.handle);
  // The open handle is asked, not the name, so the answer holds for the very object that is
  // returned even if the name is changed meanwhile.
  auto link = is_link(handle.get());
  if (!link) return fail(link.error());
  // Leaving here closes the handle. Only the Opened answer releases it to the caller.
  if (*link) return Child{Child::Kind::Link};
  return Child{Child::Kind::Opened, wrap(handle.release())};
}

void close_handle(std::intptr_t handle) { UniqueFile(native(handle)).reset(); }

std::string not_found_text() { return system_error_text(ERROR_FILE_NOT_FOUND); }

std::string already_exists_text() { return system_error_text(ERROR_ALREADY_EXISTS); }

}  // namespace held

Result<HeldDirectory> HeldDirectory::open(const std::filesystem::path& path, Descriptor made) {
  // The last component is opened inside its parent, so both must be there. `C:\` has no file name
  // and `data` has no parent; both are refused.
  if (!path.has_filename() || !path.has_parent_path()) return fail(shown_path(path) + " is not a directory");
  // Only the parent is looked up by path. The last component is added to the list even when it
  // exists, so it goes through open_child_directory and a link in its place is refused.
  auto ancestor = existing_ancestor(path.parent_path());
  if (!ancestor) return fail(ancestor.error());
  auto& [top, missing] = *ancestor;
  missing.push_back(os_to_utf8_lossy(path.filename().native()));
  UniqueFile current = std::move(top);
  // Each name is opened inside the directory opened just before it, so the chain cannot be
  // diverted by renaming a directory further up. Existing names are opened and missing ones made
  // with `made`.
  for (const auto& name : missing) {
    auto child = held::open_child_directory(wrap(current.get()), name, true, made);
    if (!child) return fail(child.error());
    if (child->kind == held::Child::Kind::Link) return fail(link_refused_text(path));
    if (child->kind == held::Child::Kind::NotDirectory) return fail(shown_path(path) + " is not a directory");
    if (child->kind == held::Child::Kind::Missing) return fail(shown_path(path) + " keeps being removed");
    // Child does not close its handle, so ownership is taken at once. The assignment closes the
    // parent, which is no longer needed once the child is open. The kinds refused above carry no
    // handle.
    current = UniqueFile(native(child->handle));
  }
  auto state = std::make_unique<State>();
  state->path = path;
  // Released only now that the state exists: a failure before this point still closes the handle.
  state->root = wrap(current.release());
  return HeldDirectory(std::move(state));
}

// Makes nothing. A missing directory, or a missing parent of it, is an empty optional and not a
// failure; a link or a file in its place is a failure.
Result<std::optional<HeldDirectory>> HeldDirectory::open_existing(const std::filesystem::path& path) {
  if (!path.has_filename() || !path.has_parent_path()) return fail(shown_path(path) + " is not a directory");
  // The parent serves only to open the child relative to it and is closed on return. The backup
  // flag is what lets CreateFileW open a directory.
  UniqueFile parent(CreateFileW(path.parent_path().c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::optional<HeldDirectory>();
    return fail(system_error_text(error));
  }
  auto child =
      held::open_child_directory(wrap(parent.get()), os_to_utf8_lossy(path.filename().native()), false, nullptr);
  if (!child) return fail(child.error());
  switch (child->kind) {
    case held::Child::Kind::Missing:
      return std::optional<HeldDirectory>();
    case held::Child::Kind::Link:
      return fail(link_refused_text(path));
    case held::Child::Kind::NotDirectory:
      return fail(shown_path(path) + " is not a directory");
    case held::Child::Kind::Opened:
      break;
  }
  auto state = std::make_unique<State>();
  state->path = path;
  // The ownership that came with the Opened answer goes straight to the state.
  state->root = child->handle;
  return std::optional<HeldDirectory>(HeldDirectory(std::move(state)));
}

// A drive root such as `D:\` has no file name, so open() and open_existing() refuse it. Here the
// root is opened by its own path and nothing is made.
Result<std::optional<HeldDirectory>> HeldDirectory::open_root(const std::filesystem::path& root) {
  UniqueFile handle(CreateFileW(root.c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle) {
    const DWORD error = GetLastError();
    // A drive without a medium or one that does not exist counts as absent, like a missing
    // directory, so a caller trying several drives gets an empty optional and not an error.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NOT_READY ||
        error == ERROR_INVALID_DRIVE) {
      return std::optional<HeldDirectory>();
    }
    return fail(system_error_text(error));
  }
  auto state = std::make_unique<State>();
  state->path = root;
  state->root = wrap(handle.release());
  return std::optional<HeldDirectory>(HeldDirectory(std::move(state)));
}

Result<FileStatus> HeldDirectory::status(std::string_view relative) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  // A missing parent means a missing entry, so the default FileStatus answers both, here and after
  // the open below.
  if (!parent->directory) return FileStatus{};
  const auto opened =
      open_relative(native(*parent->directory), parent->name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
  if (is_missing(opened.status)) return FileStatus{};
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  const UniqueFile file(opened.handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return fail(last_system_error_text());
  auto answer = answer_of(file.get());
  if (!answer) return fail(answer.error());
  FileStatus status;
  // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. Without the cast the
  // shift would be done in 32 bits.
  status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // The link test comes first because a link to a directory also has the directory attribute and
  // would otherwise be reported as a directory.
  status.kind = answers_link(*answer)                                  ? FileKind::Link
                : (answer->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
                : (answer->attributes & FILE_ATTRIBUTE_DEVICE) != 0    ? FileKind::Other
                                                                       : FileKind::RegularFile;
  return status;
}

std::expected<OutputFile, OutputFile::Failure> HeldDirectory::create_file(std::string_view relative, bool new_only,
                                                                          std::uint32_t extra_access) const {
  auto parent = this->parent(relative, false);
  if (!parent) {
    // parent() gives its error only as text, so a refused link is recognised by how the text
    // begins. Rewording that message would turn the kind into Other.
    const auto kind = parent.error().starts_with("reparse points") ? OpenFailure::Link : OpenFailure::Other;
    return std::unexpected(OutputFile::Failure{kind, parent.error()});
  }
  if (!parent->directory) {
    return std::unexpected(OutputFile::Failure{OpenFailure::Other, system_error_text(ERROR_PATH_NOT_FOUND)});
  }
  // Opened without truncating: nothing changes until the file is known to be
  // a file of its own and not a link.
  const RelativeOpen opened =
      open_relative(native(*parent->directory), parent->name, GENERIC_WRITE | DELETE | extra_access, 0,
                    new_only ? FILE_CREATE : FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE);
  if (opened.status == STATUS_FILE_IS_A_DIRECTORY) {
    // What CreateFileW answers for a directory in the way.
    return std::unexpected(OutputFile::Failure{OpenFailure::AccessDenied, system_error_text(ERROR_ACCESS_DENIED)});
  }
  if (!NT_SUCCESS(opened.status)) {
    return std::unexpected(OutputFile::Failure{failure_kind(opened.status), status_text(opened.status)});
  }
  UniqueFile file(opened.handle);
  // A file made just now is empty and cannot be a link. One that was there already must first be
  // shown not to be a link and then emptied. With `new_only` an existing name has failed above.
  if (opened.information != FILE_CREATED) {
    const auto link = is_link(file.get());
    if (!link) return std::unexpected(OutputFile::Failure{OpenFailure::Other, link.error()});
    if (*link) return std::unexpected(OutputFile::Failure{OpenFailure::Link, link_refused_text(shown(relative))});
    // The handle was just opened, so its position is 0 and the file is cut to no length. Moving
    // the position before this call would leave old content in place.
    if (!SetEndOfFile(file.get())) {
      return std::unexpected(OutputFile::Failure{OpenFailure::Other, last_system_error_text()});
    }
  }
  return OutputFile(wrap(file.release()));
}

Result<std::optional<InputFile>> HeldDirectory::open_as_itself(std::string_view relative, std::uint32_t access,
                                                               bool file_only) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return std::optional<InputFile>();
  // `access` is used as given, so the caller decides what the handle can do later. With
  // `file_only` a directory fails the open; without it a directory can be returned too.
  const RelativeOpen opened = open_relative(native(*parent->directory), parent->name, access, kShareAll, FILE_OPEN,
                                            file_only ? FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY : 0);
  if (is_missing(opened.status)) return std::optional<InputFile>();
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  UniqueFile file(opened.handle);
  const auto link = is_link(file.get());
  if (!link) return fail(link.error());
  if (*link) return fail(link_refused_text(shown(relative)));
  return std::optional<InputFile>(InputFile(wrap(file.release())));
}

Result<bool> HeldDirectory::remove_file(std::string_view relative) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  // False means that there was nothing to remove; true means that the deletion was requested and
  // the handle closed.
  if (!parent->directory) return false;
  const RelativeOpen opened = open_relative(native(*parent->directory), parent->name, DELETE | FILE_READ_ATTRIBUTES,
                                            kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
  if (is_missing(opened.status)) return false;
  if (opened.status == STATUS_FILE_IS_A_DIRECTORY) return fail(not_regular_text(shown(relative)));
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  UniqueFile file(opened.handle);
  const auto link = is_link(file.get());
  if (!link) return fail(link.error());
  // Since the link was opened as itself, deleting through this handle would remove the link. It is
  // refused as not being a regular file.
  if (*link) return fail(not_regular_text(shown(relative)));
  if (auto s = set_delete_disposition(file.get()); !s) return fail(s.error());
  // Closing is what carries out the deletion, so it is done here, where a failure can still be
  // reported, and not left to the destructor.
  if (!file.close()) return fail(last_system_error_text());
  return true;
}

Result<bool> HeldDirectory::remove_empty_directory(std::string_view relative) const {
  // An empty path names the held root itself, which is not removed through this method.
  if (relative.empty()) return fail("path is not a plain relative path: ");
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return false;
  // Its held handle shares no deletion: given up first, and the directory
  // opened again as itself, so a link there now is still refused.
  auto held = state_->take(relative);
  // From here on the directory is no longer held, even if a later step fails or it turns out not
  // to be empty.
  if (held) held::close_handle(*held);
  const RelativeOpen opened = open_relative(native(*parent->directory), parent->name, DELETE | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE);
  if (is_missing(opened.status)) return false;
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  UniqueFile directory(opened.handle);
  const auto link = is_link(directory.get());
  if (!link) return fail(link.error());
  if (*link) return fail(link_refused_text(shown(relative)));
  // Done without set_delete_disposition, which returns only text: the error code is needed to tell
  // a directory with entries apart from a real failure.
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(directory.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    const DWORD error = GetLastError();
    // A directory that still has entries is left alone and answered like a missing one, so false
    // means only that nothing was removed.
    if (error == ERROR_DIR_NOT_EMPTY) return false;
    return fail(system_error_text(error));
  }
  if (!directory.close()) return fail(last_system_error_text());
  return true;
}

// `file` must have been opened with DELETE access, as create_file does. It stays open and owned by
// the caller.
Status HeldDirectory::rename_into(std::intptr_t file, std::string_view relative, bool replace) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  if (!parent->directory) return fail(system_error_text(ERROR_PATH_NOT_FOUND));
  const auto wide = utf8_to_os(parent->name);
  // Room for the structure, the name and a terminator, all zeroed, so the name ends in a null
  // character without writing one.
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFORMATION) + (wide.size() + 1) * sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  // The name is resolved inside this held directory, so the target is reached without parsing a
  // full path again.
  info->RootDirectory = native(*parent->directory);
  // Counted in bytes and without the terminator: "new.exe" has 7 characters and gives 14.
  info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(native(file), &io, buffer.data(), static_cast<ULONG>(buffer.size()), FileRenameInformation);
  if (!NT_SUCCESS(status)) return fail(status_text(status));
  return {};
}

Result<std::vector<std::string>> HeldDirectory::names(std::string_view relative) const {
  auto directory = this->directory(relative, false);
  if (!directory) return fail(directory.error());
  if (!*directory) return fail(system_error_text(ERROR_PATH_NOT_FOUND));
  // The listing position belongs to the handle, which others may use: one
  // listing at a time.
  std::lock_guard lock(state_->mutex);
  std::vector<std::string> out;
  auto listed = for_each_entry(native(**directory), [&](std::wstring_view name, DWORD) -> Status {
    out.push_back(os_to_utf8_lossy(std::wstring(name)));
    return {};
  });
  // A listing that breaks off is a failure as a whole; the names gathered so far are dropped.
  if (!listed) return fail(listed.error());
  return out;
}

}  // namespace velmor::base
