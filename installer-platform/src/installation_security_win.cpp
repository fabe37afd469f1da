// The installation's descriptors on Windows, and bringing an existing
// installation to them. SetSecurityInfo would walk the tree below by itself
// ("Automatic Propagation of Inheritable ACEs", Microsoft Learn), and
// Microsoft does not say whether that walk enters a junction a user put
// there; so each object is set alone (SetKernelObjectSecurity, which
// propagates nothing) and the walk below is ours, relative to open handles.
#include "installer-platform/installation_security.hpp"

// ntstatus.h with windows.h first: before any other header brings windows.h.
#include "installer-base/win/relative_open.hpp"

#include <sddl.h>

#include <cstring>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::platform {

namespace {

HANDLE native(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Parses the SDDL text into a descriptor that Windows allocates with LocalAlloc; the returned
// UniqueLocal owns it from then on. Text that does not parse comes back as an error.
base::Result<base::UniqueLocal> converted(std::string_view sddl) {
  const auto wide = base::utf8_to_os(sddl);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
    return base::fail("installation access list: " + base::last_system_error_text());
  }
  return base::UniqueLocal(descriptor);
}

// Replaces owner and access list in one call and marks the list protected, so entries from the
// folder above no longer flow in. The handle needs WRITE_DAC and WRITE_OWNER.
base::Status set_protected(HANDLE object, const void* descriptor) {
  constexpr SECURITY_INFORMATION what =
      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  if (!SetKernelObjectSecurity(object, what, const_cast<void*>(descriptor)))
    return base::fail(base::last_system_error_text());
  return {};
}

base::Result<std::vector<std::uint8_t>> descriptor_of(HANDLE object, SECURITY_INFORMATION what) {
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and only report the size needed. A size
  // still 0 means a real error, such as a handle without READ_CONTROL.
  GetKernelObjectSecurity(object, what, nullptr, 0, &size);
  if (size == 0) return base::fail(base::last_system_error_text());
  std::vector<std::uint8_t> out(size);
  if (!GetKernelObjectSecurity(object, what, out.data(), size, &size))
    return base::fail(base::last_system_error_text());
  return out;
}

// Wine keeps no security descriptor on files: every file reads back as the
// user's. Windows has no such export.
bool keeps_file_security() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr;
}

// READ_CONTROL reads the old owner and, for a directory, the list its children inherit; WRITE_DAC
// and WRITE_OWNER set the new ones. File contents are never read, so no right to them is asked
// for.
constexpr ACCESS_MASK kEntryAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kDirectoryAccess = kEntryAccess | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// Deep enough for any installation; a deeper tree is refused, not walked.
constexpr int kMaxDepth = 128;

// Walks top down: an entry gets its new descriptor first, and only then is it read as the parent
// of what lies below. The token, the SID and the callback are borrowed and must outlive the
// object.
class Reset {
 public:
  Reset(HANDLE token, PSID administrators, const std::function<void(std::string_view)>& skipped)
      : token_(token), administrators_(administrators), skipped_(skipped) {}

  // Every entry of `directory` takes what `directory` passes on.
  base::Status below(HANDLE directory, const std::string& prefix, bool keep_owner, int depth,
                     const std::function<const void*(std::wstring_view name)>& own_descriptor = {}) {
    // The starting directory has depth 0, so directories down to depth 128 are walked and one at
    // 129 ends the walk with an error.
    if (depth > kMaxDepth) return base::fail(prefix + ": nested too deeply");
    // Read from the open directory itself, once for all its entries. It must already carry its
    // final list, since that is what the entries inherit.
    auto parent =
        descriptor_of(directory, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
    if (!parent) return base::fail(prefix + ": " + parent.error());
    return base::for_each_entry(directory, [&](std::wstring_view name, DWORD attributes) -> base::Status {
      const auto shown = (prefix.empty() ? "" : prefix + "\\") + base::os_to_utf8_lossy(std::wstring(name));
      const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      // Opened by name relative to the parent's handle, so renaming or swapping a directory higher
      // up cannot lead the walk elsewhere.
      const auto opened = base::open_relative(directory, name, is_directory ? kDirectoryAccess : kEntryAccess,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
      if (!NT_SUCCESS(opened.status)) return base::fail(shown + ": " + base::status_text(opened.status));
      const base::UniqueFile entry(opened.handle);
      // What was opened decides, not what the listing said a moment before.
      auto answer = base::answer_of(entry.get());
      if (!answer) return base::fail(shown + ": " + answer.error());
      auto step = reset_step(is_directory, *answer);
      if (!step) return base::fail(shown + ": " + step.error());
      // A link is neither changed nor followed, only reported with its path below the start, and
      // the walk goes on. Every other surprise, such as a listed directory that opens as a file,
      // ends it with an error.
      if (*step == ResetStep::LeaveLink) {
        if (skipped_) skipped_(shown);
        return {};
      }
      const bool container = *step == ResetStep::Directory;
      // Only directories directly below the start can match, because the recursive calls pass no
      // `own_descriptor`. A file with such a name inherits like its neighbours.
      const void* own = own_descriptor && container ? own_descriptor(name) : nullptr;
      if (own != nullptr) {
        if (auto s = set_protected(entry.get(), own); !s) return base::fail(shown + ": " + s.error());
        // Owners are kept from here down: the folder passes on an OWNER RIGHTS entry, so making
        // Administrators the owner would take the files away from the users who made them.
        return below(entry.get(), shown, true, depth + 1);
      }
      if (auto s = inherit(entry.get(), parent->data(), container, keep_owner); !s) {
        return base::fail(shown + ": " + s.error());
      }
      return container ? below(entry.get(), shown, keep_owner, depth + 1) : base::Status{};
    });
  }

 private:
  // Exactly what the parent passes on: explicit entries and protection gone.
  base::Status inherit(HANDLE object, void* parent, bool container, bool keep_owner) {
    // Holds the bytes `owner` points into when the owner is kept, so it has to live until the new
    // descriptor is made.
    std::vector<std::uint8_t> current;
    PSID owner = administrators_;
    if (keep_owner) {
      auto read = descriptor_of(object, OWNER_SECURITY_INFORMATION);
      if (!read) return base::fail(read.error());
      current = std::move(*read);
      BOOL defaulted = FALSE;
      if (!GetSecurityDescriptorOwner(current.data(), &owner, &defaulted))
        return base::fail(base::last_system_error_text());
    }
    // Stands for a creator who asks for nothing of their own: the empty list adds no explicit
    // entry, whereas no list at all could let the token's default one in.
    SECURITY_DESCRIPTOR creator{};
    ACL empty{};
    if (!InitializeSecurityDescriptor(&creator, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(&empty, sizeof(empty), ACL_REVISION) || !SetSecurityDescriptorOwner(&creator, owner, FALSE) ||
        !SetSecurityDescriptorDacl(&creator, TRUE, &empty, FALSE)) {
      return base::fail(base::last_system_error_text());
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PSECURITY_DESCRIPTOR made = nullptr;
    // Windows works out the inheritance: `container` decides whether entries for directories or
    // for files apply. The owner check is skipped because a kept owner may be another user, whom
    // this token could not name as owner.
    if (!CreatePrivateObjectSecurityEx(parent, &creator, &made, nullptr, container,
                                       SEF_DACL_AUTO_INHERIT | SEF_AVOID_OWNER_CHECK | SEF_AVOID_PRIVILEGE_CHECK,
                                       token_, &mapping)) {
      return base::fail(base::last_system_error_text());
    }
    // Memory from CreatePrivateObjectSecurityEx must go back through DestroyPrivateObjectSecurity,
    // not LocalFree.
    const auto free_made = [](PSECURITY_DESCRIPTOR d) { DestroyPrivateObjectSecurity(&d); };
    constexpr SECURITY_INFORMATION what =
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION;
    const bool set = SetKernelObjectSecurity(object, what, made);
    // Taken before the descriptor is freed, since that call may overwrite the last error.
    const DWORD error = GetLastError();
    free_made(made);
    if (!set) return base::fail(base::system_error_text(error));
    return {};
  }

  HANDLE token_;
  PSID administrators_;
  const std::function<void(std::string_view)>& skipped_;
};

}  // namespace

// Both descriptors are built once and stay at the same address when the InstallationSecurity is
// moved, as only the pointer to this struct changes hands.
struct InstallationSecurity::Descriptors {
  base::UniqueLocal installation;
  base::UniqueLocal runtime;
};

// These members are defined here because deleting or moving the unique_ptr's target safely needs
// the complete Descriptors type.
InstallationSecurity::InstallationSecurity(std::unique_ptr<Descriptors> d) : d_(std::move(d)) {}
InstallationSecurity::InstallationSecurity(InstallationSecurity&&) noexcept = default;
InstallationSecurity& InstallationSecurity::operator=(InstallationSecurity&&) noexcept = default;
InstallationSecurity::~InstallationSecurity() = default;

base::Result<InstallationSecurity> InstallationSecurity::create() {
  auto installation = converted(installation_directory_sddl());
  if (!installation) return base::fail(installation.error());
  auto runtime = converted(runtime_directory_sddl());
  if (!runtime) return base::fail(runtime.error());
  return InstallationSecurity(std::make_unique<Descriptors>(std::move(*installation), std::move(*runtime)));
}

// The pointers are borrowed: they are valid only as long as the descriptors held here.
const void* InstallationSecurity::installation_directory() const { return d_->installation.get(); }
const void* InstallationSecurity::runtime_directory() const { return d_->runtime.get(); }

// Changes this one directory and nothing in it. It belongs before reset_below, which takes what
// the contents inherit from the directory's current list.
base::Status InstallationSecurity::apply_to(std::intptr_t directory_handle) const {
  return set_protected(native(directory_handle), installation_directory());
}

base::Status InstallationSecurity::apply_runtime_to(std::intptr_t directory_handle) const {
  return set_protected(native(directory_handle), runtime_directory());
}

// True only for an exact match of owner, protection and list; the same entries in another order
// count as not applied.
base::Result<bool> InstallationSecurity::is_applied(std::intptr_t directory_handle) const {
  if (!keeps_file_security()) return true;
  auto read = descriptor_of(native(directory_handle), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION);
  if (!read) return base::fail(read.error());
  // The pointers it fills lead into the descriptor passed in, so that must outlive them. A null
  // list counts as a failure, since it would grant everyone everything.
  const auto parts = [](const void* descriptor, PSID& owner, PACL& dacl, SECURITY_DESCRIPTOR_CONTROL& control) {
    BOOL present = FALSE, defaulted = FALSE;
    DWORD revision = 0;
    auto* d = const_cast<void*>(descriptor);
    return GetSecurityDescriptorOwner(d, &owner, &defaulted) &&
           GetSecurityDescriptorDacl(d, &present, &dacl, &defaulted) &&
           GetSecurityDescriptorControl(d, &control, &revision) && present && dacl != nullptr && owner != nullptr;
  };
  PSID has_owner = nullptr, want_owner = nullptr;
  PACL has_dacl = nullptr, want_dacl = nullptr;
  SECURITY_DESCRIPTOR_CONTROL has_control = 0, want_control = 0;
  // An unusable descriptor on the directory simply means not applied, while one of our own that
  // cannot be taken apart is an error.
  if (!parts(read->data(), has_owner, has_dacl, has_control)) return false;
  if (!parts(installation_directory(), want_owner, want_dacl, want_control)) {
    return base::fail(base::last_system_error_text());
  }
  // The sizes are compared first, so that memcmp never reads past the shorter list. It then covers
  // the flags, rights and SID of each entry.
  return EqualSid(has_owner, want_owner) && (has_control & SE_DACL_PROTECTED) != 0 &&
         has_dacl->AclSize == want_dacl->AclSize && has_dacl->AceCount == want_dacl->AceCount &&
         std::memcmp(has_dacl, want_dacl, want_dacl->AclSize) == 0;
}

// Judges by the owner alone: Administrators or SYSTEM give true, any other owner, TrustedInstaller
// included, gives false.
base::Result<bool> InstallationSecurity::made_by_administrators(std::intptr_t directory_handle) {
  if (!keeps_file_security()) return true;
  auto read = descriptor_of(native(directory_handle), OWNER_SECURITY_INFORMATION);
  if (!read) return base::fail(read.error());
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(read->data(), &owner, &defaulted)) return base::fail(base::last_system_error_text());
  return owner != nullptr &&
         (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid));
}

// The directory itself is left as it is; only what lies below it is reset.
base::Status InstallationSecurity::reset_below(std::intptr_t directory_handle,
                                               std::span<const std::string> runtime_names,
                                               const std::function<void(std::string_view)>& skipped) const {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw_token))
    return base::fail(base::last_system_error_text());
  const base::UniqueHandle token(raw_token);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  // `owner` points into the installation descriptor, which this object holds for the whole walk.
  if (!GetSecurityDescriptorOwner(const_cast<void*>(installation_directory()), &owner, &defaulted)) {
    return base::fail(base::last_system_error_text());
  }
  std::vector<base::OsString> runtime;
  for (const auto& name : runtime_names) runtime.push_back(base::utf8_to_os(name));
  const void* runtime_descriptor = runtime_directory();
  Reset reset(token.get(), owner, skipped);
  // With "logs" as a runtime name, a top-level directory "LOGS" gets the runtime descriptor, while
  // "app\logs" inherits from "app". Outside the runtime folders everything goes to Administrators.
  return reset.below(native(directory_handle), "", false, 0, [&](std::wstring_view name) -> const void* {
    for (const auto& r : runtime) {
      if (base::same_name_ignoring_case(base::OsString(name), r)) return runtime_descriptor;
    }
    return nullptr;
  });
}

}  // namespace velmor::platform
