// The private directory on Windows: an access list for SYSTEM and
// Administrators (reading for the user), owned by Administrators, held open
// without delete sharing, and every file below it reached with NtCreateFile
// relative to that handle, so no path is parsed again after the check.
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <aclapi.h>
#include <ntstatus.h>
#include <sddl.h>
#include <winternl.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installer-base/directory_trust.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/current_user.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/relative_open.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "private_directory_names.hpp"
#include "tree_removal.hpp"

namespace velmor::base {

namespace {

HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ERROR_DIRECTORY_NOT_SUPPORTED, which this toolchain's headers lack.
constexpr DWORD kErrorDirectoryNotSupported = 336;

// A regular file (no reparse point of any kind, not a directory) with one name.
Result<bool> is_regular_single(HANDLE file) {
  const auto answer = answer_of(file);
  if (!answer) return fail(answer.error());
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard))) {
    return fail(last_system_error_text());
  }
  return (answer->attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 && !standard.Directory &&
         standard.NumberOfLinks == 1;
}

bool is_trusted_sid(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// The owner and the allowing entries of the directory's access list.
Result<DirectorySecurity> security_of(HANDLE directory) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return fail(system_error_text(error));
  const UniqueLocal free_descriptor(descriptor);
  DirectorySecurity security;
  security.owner_trusted = owner != nullptr && is_trusted_sid(owner);
  security.has_access_list = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return fail(last_system_error_text());
    switch (static_cast<const ACE_HEADER*>(raw)->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        security.grants.push_back({is_trusted_sid(sid), true, ace->Mask});
        break;
      }
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        security.grants.push_back({false, false, 0});
        break;
      default:
        break;
    }
  }
  return security;
}

static_assert(kDirectoryChangeRights == (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                         FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                         ACCESS_SYSTEM_SECURITY | MAXIMUM_ALLOWED | GENERIC_ALL | GENERIC_WRITE));

// Wine keeps no security descriptor on files: whatever is set, a file reads
// back as owned by the user with rights made from its Unix mode, so there no
// directory could ever pass the owner check. Windows has no such export.
bool keeps_file_security() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

// private_directory_sddl for the signed-in user.
Result<UniqueLocal> private_descriptor() {
  const auto user = current_user_sid();
  if (!user) return fail(user.error());
  const auto text = utf8_to_os(private_directory_sddl(*user));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return fail(last_system_error_text());
  }
  return UniqueLocal(descriptor);
}

// Rename information naming `name` in `root`.
std::vector<std::uint8_t> rename_information(HANDLE root, std::string_view name, bool replace) {
  const auto wide = utf8_to_os(name);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFORMATION) + (wide.size() + 1) * sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = root;
  info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  return buffer;
}

NTSTATUS rename_relative(HANDLE entry, HANDLE parent, std::string_view name) {
  auto info = rename_information(parent, name, false);
  IO_STATUS_BLOCK io{};
  return NtSetInformationFile(entry, &io, info.data(), static_cast<ULONG>(info.size()), FileRenameInformation);
}

// Removes `name` in `parent` when it is an empty directory or a link, else
// moves it aside, in place of the copy an earlier run set aside, so that
// copies do not pile up; opened without following it, so a link goes
// itself. A file is only ever moved: it may be someone's data.
Status set_aside(HANDLE parent, std::string_view name, const PrivateDirectory::Note& note) {
  const auto opened = open_relative(parent, name, DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
  if (is_missing(opened.status)) return {};
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  const UniqueFile entry(opened.handle);
  const auto answer = answer_of(entry.get());
  if (!answer) return fail(answer.error());
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (((answer->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || answers_link(*answer)) &&
      SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    return {};
  }
  const auto aside = detail::aside_name(name);
  NTSTATUS status = rename_relative(entry.get(), parent, aside);
  if (status == STATUS_OBJECT_NAME_COLLISION) {
    if (auto removed = detail::remove_tree(reinterpret_cast<std::intptr_t>(parent), aside); removed) {
      status = rename_relative(entry.get(), parent, aside);
    } else if (note) {
      note("earlier copy " + aside + " not removed: " + removed.error());
    }
  }
  if (NT_SUCCESS(status)) return {};
  for (unsigned attempt = 0; attempt < 4 && status == STATUS_OBJECT_NAME_COLLISION; ++attempt) {
    status = rename_relative(entry.get(), parent, detail::aside_name(name, attempt));
    if (NT_SUCCESS(status)) return {};
  }
  return fail(status_text(status));
}

constexpr ACCESS_MASK kDirectoryAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
// No delete sharing: while the directory is open nobody can rename it away
// and put a link in its place.
constexpr ULONG kDirectorySharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

}  // namespace

Result<PrivateDirectory> PrivateDirectory::open(const std::filesystem::path& path, const Note& note) {
  const auto parent_path = path.parent_path();
  const auto name = os_to_utf8_lossy(path.filename().native());
  if (parent_path.empty() || parent_path == path || !detail::is_single_component(name)) {
    return fail(detail::single_component_refused_text(os_to_utf8_lossy(path.native())));
  }
  if (auto made = make_directories(parent_path); !made) return fail(made.error());
  // The user's own directory: where it leads is theirs to choose. Below it,
  // nothing is reached by path any more.
  const UniqueFile parent(CreateFileW(parent_path.c_str(), FILE_TRAVERSE | FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent) return fail(last_system_error_text());
  auto descriptor = private_descriptor();
  if (!descriptor) return fail(descriptor.error());
  const auto shown = os_to_utf8_lossy(path.native());
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    // Made and opened in one step, so what is held is what was made.
    const auto made = open_relative(parent.get(), name, kDirectoryAccess, kDirectorySharing, FILE_CREATE,
                                    FILE_DIRECTORY_FILE, descriptor->get());
    if (NT_SUCCESS(made.status)) return PrivateDirectory(reinterpret_cast<std::intptr_t>(made.handle), path);
    if (made.status != STATUS_OBJECT_NAME_COLLISION) return fail(status_text(made.status));

    const auto found = open_relative(parent.get(), name, kDirectoryAccess, kDirectorySharing, FILE_OPEN, 0);
    if (is_missing(found.status)) continue;  // gone meanwhile: make it again
    if (!NT_SUCCESS(found.status)) return fail(status_text(found.status));
    UniqueFile directory(found.handle);
    auto answer = answer_of(directory.get());
    if (!answer) return fail(answer.error());
    auto reason = found_entry_distrust(*answer);
    if (!reason && keeps_file_security()) {
      auto security = security_of(directory.get());
      if (!security) return fail(security.error());
      reason = distrust_reason(*security);
    }
    if (!reason) return PrivateDirectory(reinterpret_cast<std::intptr_t>(directory.release()), path);
    directory.reset();
    if (note) note("installer directory " + shown + " set aside: " + *reason);
    if (auto moved = set_aside(parent.get(), name, note); !moved) return fail(moved.error());
  }
  return fail(shown + " keeps being replaced");
}

void PrivateDirectory::close() { UniqueFile(native(std::exchange(handle_, -1))).reset(); }

std::expected<OutputFile, OutputFile::Failure> PrivateDirectory::create_new(std::string_view name) const {
  if (!detail::is_single_component(name)) {
    return std::unexpected(OutputFile::Failure{OpenFailure::Other, detail::single_component_refused_text(name)});
  }
  const auto opened = open_relative(native(handle_), name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                    FILE_NON_DIRECTORY_FILE);
  if (!NT_SUCCESS(opened.status)) {
    const auto kind = opened.status == STATUS_SHARING_VIOLATION ? OpenFailure::Sharing
                      : opened.status == STATUS_ACCESS_DENIED   ? OpenFailure::AccessDenied
                                                                : OpenFailure::Other;
    return std::unexpected(OutputFile::Failure{kind, status_text(opened.status)});
  }
  return OutputFile(reinterpret_cast<std::intptr_t>(opened.handle));
}

Result<std::optional<InputFile>> PrivateDirectory::open_locked(std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const auto opened = open_relative(native(handle_), name, GENERIC_READ | DELETE, FILE_SHARE_READ, FILE_OPEN, 0);
  if (is_missing(opened.status)) return std::optional<InputFile>();
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  InputFile file(reinterpret_cast<std::intptr_t>(opened.handle));
  auto regular = is_regular_single(opened.handle);
  if (!regular) return fail(regular.error());
  if (!*regular) return fail(detail::not_regular_text(path_ / utf8_to_os(name)));
  return std::optional<InputFile>(std::move(file));
}

Result<bool> PrivateDirectory::remove(std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const auto opened = open_relative(native(handle_), name, DELETE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
  if (is_missing(opened.status)) return false;
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  UniqueFile entry(opened.handle);
  const auto answer = answer_of(entry.get());
  if (!answer) return fail(answer.error());
  // A junction goes; a directory of its own is never emptied or removed here.
  if ((answer->attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
    return fail(system_error_text(kErrorDirectoryNotSupported));
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    return fail(last_system_error_text());
  }
  if (!entry.close()) return fail(last_system_error_text());
  return true;
}

Status PrivateDirectory::rename_into(const InputFile& file, std::string_view name) const {
  return rename_handle_into(file.native_handle(), name);
}

Status PrivateDirectory::rename_handle_into(std::intptr_t file, std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  auto info = rename_information(native(handle_), name, true);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(native(file), &io, info.data(), static_cast<ULONG>(info.size()), FileRenameInformation);
  if (!NT_SUCCESS(status)) return fail(status_text(status));
  return {};
}

Status PrivateDirectory::append(std::string_view name, std::string_view bytes) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  // Append-only access makes every write land whole at the end of the file.
  const auto opened =
      open_relative(native(handle_), name, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_IF, FILE_NON_DIRECTORY_FILE);
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  const UniqueFile file(opened.handle);
  auto regular = is_regular_single(file.get());
  if (!regular) return fail(regular.error());
  if (!*regular) return fail(detail::not_regular_text(path_ / utf8_to_os(name)));
  DWORD written = 0;
  if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    return fail(last_system_error_text());
  }
  return {};
}

}  // namespace velmor::base
