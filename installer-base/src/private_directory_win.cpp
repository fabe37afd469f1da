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

#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "private_directory_names.hpp"

namespace velmor::base {

namespace {

HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

std::string status_text(NTSTATUS status) { return system_error_text(RtlNtStatusToDosError(status)); }

// Rights that let their holder change the directory or what it holds.
constexpr ACCESS_MASK kChangeRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED | ACCESS_SYSTEM_SECURITY;

bool is_trusted_sid(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Why the directory open as `directory` is not ours; nothing when it is.
Result<std::optional<std::string>> distrust(HANDLE directory) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = GetSecurityInfo(directory, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return fail(system_error_text(error));
  const UniqueLocal free_descriptor(descriptor);
  if (owner == nullptr || !is_trusted_sid(owner)) return std::optional<std::string>("it has another owner");
  if (dacl == nullptr) return std::optional<std::string>("everyone may change it");
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) return fail(last_system_error_text());
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE: {
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        auto* sid = const_cast<DWORD*>(&ace->SidStart);
        if (!is_trusted_sid(sid) && (ace->Mask & kChangeRights) != 0) {
          return std::optional<std::string>("others may change it");
        }
        break;
      }
      case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Grants whose holder is not read here simply: not ours.
        return std::optional<std::string>("others may change it");
      default:
        break;  // denials narrow, never widen
    }
  }
  return std::optional<std::string>();
}

// "O:BA" and a protected list, inherited by what is made inside: SYSTEM and
// Administrators full control, the signed-in user read (to open the log a
// failure report names).
Result<std::wstring> private_descriptor_text() {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token)) return fail(last_system_error_text());
  const UniqueHandle token(raw_token);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail(last_system_error_text());
  }
  LPWSTR user = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &user)) {
    return fail(last_system_error_text());
  }
  const UniqueLocal free_user(user);
  return L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;" + std::wstring(user) + L")";
}

Status make_private(const std::filesystem::path& path, const std::wstring& descriptor_text) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(descriptor_text.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return fail(last_system_error_text());
  }
  const UniqueLocal free_descriptor(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  if (CreateDirectoryW(path.c_str(), &attributes) || GetLastError() == ERROR_ALREADY_EXISTS) return {};
  return fail(last_system_error_text());
}

// Removes what is at `path` when it is an empty directory or a link, else
// moves it aside; opened without following it, so a link goes itself.
Status set_aside(const std::filesystem::path& path) {
  UniqueFile entry(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!entry) return GetLastError() == ERROR_FILE_NOT_FOUND ? Status{} : fail(last_system_error_text());
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof(disposition))) return {};
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    const auto aside = path.parent_path() / utf8_to_os(detail::aside_name(os_to_utf8_lossy(path.filename()), attempt));
    const std::wstring& name = aside.native();
    std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t), 0);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), info->FileName);
    if (SetFileInformationByHandle(entry.get(), FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) return {};
    if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return fail(last_system_error_text());
}

struct Relative {
  HANDLE handle = nullptr;
  NTSTATUS status = STATUS_SUCCESS;
};

// NtCreateFile of `name` inside `directory`: nothing but that one component
// is parsed, and a link there is opened as itself.
Relative open_relative(HANDLE directory, std::string_view name, ACCESS_MASK access, ULONG share, ULONG disposition,
                       ULONG options) {
  const auto wide = utf8_to_os(name);
  UNICODE_STRING object_name{};
  object_name.Buffer = const_cast<wchar_t*>(wide.c_str());
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes{};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, directory, nullptr);
  IO_STATUS_BLOCK io{};
  Relative out;
  out.status = NtCreateFile(&out.handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                            disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (!NT_SUCCESS(out.status)) out.handle = nullptr;
  return out;
}

bool is_missing(NTSTATUS status) {
  return status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND;
}

// A regular file (no reparse point of any kind, not a directory) with one name.
Result<bool> is_regular_single(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag)) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof(standard))) {
    return fail(last_system_error_text());
  }
  return (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 && !standard.Directory &&
         standard.NumberOfLinks == 1;
}

}  // namespace

Result<PrivateDirectory> PrivateDirectory::open(const std::filesystem::path& path, const Note& note) {
  if (const auto parent = path.parent_path(); !parent.empty() && parent != path) {
    if (auto made = make_directories(parent); !made) return fail(made.error());
  }
  auto descriptor = private_descriptor_text();
  if (!descriptor) return fail(descriptor.error());
  const auto shown = os_to_utf8_lossy(path.native());
  for (unsigned attempt = 0; attempt < 4; ++attempt) {
    if (auto made = make_private(path, *descriptor); !made) return fail(made.error());
    // No delete sharing: while this is open nobody can rename the directory
    // away and put a link in its place.
    UniqueFile directory(CreateFileW(
        path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) continue;  // gone meanwhile: make it again
      return fail(last_system_error_text());
    }
    auto link = is_link(directory.get());
    if (!link) return fail(link.error());
    std::optional<std::string> reason;
    if (*link) {
      reason = "it is a link";
    } else {
      FILE_ATTRIBUTE_TAG_INFO tag{};
      if (!GetFileInformationByHandleEx(directory.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
        return fail(last_system_error_text());
      }
      if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return fail(shown + " is not a directory");
      auto distrusted = distrust(directory.get());
      if (!distrusted) return fail(distrusted.error());
      reason = std::move(*distrusted);
      if (!reason) return PrivateDirectory(reinterpret_cast<std::intptr_t>(directory.release()), path);
    }
    directory.reset();
    if (note) note("installer directory " + shown + " set aside: " + *reason);
    if (auto moved = set_aside(path); !moved) return fail(moved.error());
  }
  return fail(shown + " keeps being replaced");
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateDirectory::~PrivateDirectory() { close(); }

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
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
    return fail(last_system_error_text());
  }
  // A junction goes; a directory of its own is never emptied or removed here.
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
    return fail(system_error_text(ERROR_DIRECTORY_NOT_SUPPORTED));
  }
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    return fail(last_system_error_text());
  }
  if (!entry.close()) return fail(last_system_error_text());
  return true;
}

Status PrivateDirectory::rename_into(const InputFile& file, std::string_view name) const {
  if (!detail::is_single_component(name)) return fail(detail::single_component_refused_text(name));
  const auto wide = utf8_to_os(name);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFORMATION) + (wide.size() + 1) * sizeof(wchar_t), 0);
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = native(handle_);
  info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(native(file.native_handle()), &io, info,
                                               static_cast<ULONG>(buffer.size()), FileRenameInformation);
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
