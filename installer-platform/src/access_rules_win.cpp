#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-platform/access_rules.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

struct AccessContext::Sids {
  PSID all = nullptr;
  PSID restricted = nullptr;
  ~Sids() {
    if (all != nullptr) LocalFree(all);
    if (restricted != nullptr) LocalFree(restricted);
  }
};

AccessContext::AccessContext(std::unique_ptr<Sids> sids) : sids_(std::move(sids)) {}
AccessContext::AccessContext(AccessContext&&) noexcept = default;
AccessContext& AccessContext::operator=(AccessContext&&) noexcept = default;
AccessContext::~AccessContext() = default;

std::optional<AccessContext> AccessContext::create(const Log& log) {
  auto sids = std::make_unique<Sids>();
  for (auto [text, out] : {std::pair{kAllPackagesSid, &sids->all}, std::pair{kAllRestrictedPackagesSid, &sids->restricted}}) {
    const auto wide = base::to_wide(text).value();
    if (!ConvertStringSidToSidW(wide.c_str(), out)) {
      log("application package access unavailable: create application package SID: " + base::last_system_error_text());
      return std::nullopt;
    }
  }
  return AccessContext(std::move(sids));
}

base::Status AccessContext::grant(const fs::path& path) const {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                           &dacl, nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return base::fail("read DACL: " + base::system_error_text(read));
  struct Free {
    PSECURITY_DESCRIPTOR p;
    ~Free() { LocalFree(p); }
  } free_descriptor{descriptor};
  if (dacl == nullptr) return {};  // a null DACL grants everything already

  ACCESS_MASK granted_all = 0, granted_restricted = 0;
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return base::fail("read ACE: " + base::last_system_error_text());
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ACCESS_MASK mask = allowed->Mask;
    MapGenericMask(&mask, &mapping);
    PSID sid = &allowed->SidStart;
    if (EqualSid(sid, sids_->all)) granted_all |= mask;
    if (EqualSid(sid, sids_->restricted)) granted_restricted |= mask;
  }

  EXPLICIT_ACCESS_W entries[2] = {};
  ULONG count = 0;
  for (auto [granted, sid] : {std::pair{granted_all, sids_->all}, std::pair{granted_restricted, sids_->restricted}}) {
    if ((granted & kPackageAccessMask) == kPackageAccessMask) continue;
    auto& e = entries[count++];
    e.grfAccessPermissions = kPackageAccessMask;
    e.grfAccessMode = GRANT_ACCESS;
    e.grfInheritance = NO_INHERITANCE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    e.Trustee.ptstrName = static_cast<LPWSTR>(sid);
  }
  if (count == 0) return {};
  PACL merged = nullptr;
  if (const DWORD rc = SetEntriesInAclW(count, entries, dacl, &merged); rc != ERROR_SUCCESS) {
    return base::fail("merge DACL: " + base::system_error_text(rc));
  }
  struct FreeAcl {
    PACL p;
    ~FreeAcl() { LocalFree(p); }
  } free_merged{merged};
  std::wstring name = path.wstring();
  if (const DWORD rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                             merged, nullptr);
      rc != ERROR_SUCCESS) {
    return base::fail("write DACL: " + base::system_error_text(rc));
  }
  return {};
}

void AccessContext::apply(const fs::path& install_directory, const fs::path& relative_file, const Log& log) {
  fs::path current = install_directory;
  std::vector<fs::path> walk;
  for (const auto& part : relative_file) {
    current /= part;
    walk.push_back(current);
  }
  for (const auto& path : walk) {
    if (treated_.contains(path)) continue;
    if (auto s = grant(path); !s) {
      log("application package access for " + base::os_to_utf8_lossy(path.native()) + ": " + s.error());
      continue;
    }
    treated_.insert(path);
  }
}

}  // namespace velmor::platform
