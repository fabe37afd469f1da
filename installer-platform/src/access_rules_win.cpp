#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/slim_lock.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/access_rules.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

struct AccessContext::Sids {
  PSID all = nullptr;
  PSID restricted = nullptr;
  base::UniqueLocal all_owner, restricted_owner;
};

struct AccessContext::Treated {
  base::SlimMutex mutex;
  std::set<std::string> paths;
};

AccessContext::AccessContext(std::unique_ptr<Sids> sids)
    : sids_(std::move(sids)), treated_(std::make_unique<Treated>()) {}
AccessContext::AccessContext(AccessContext&&) noexcept = default;
AccessContext& AccessContext::operator=(AccessContext&&) noexcept = default;
AccessContext::~AccessContext() = default;

std::optional<AccessContext> AccessContext::create(const Log& log, SidFromString convert) {
  if (convert == nullptr) {
    convert = [](const wchar_t* text, void** sid) { return ConvertStringSidToSidW(text, sid) != FALSE; };
  }
  auto sids = std::make_unique<Sids>();
  const std::tuple<std::string_view, PSID*, base::UniqueLocal*> wanted[] = {
      {kAllPackagesSid, &sids->all, &sids->all_owner},
      {kAllRestrictedPackagesSid, &sids->restricted, &sids->restricted_owner}};
  for (auto [text, out, owner] : wanted) {
    const auto wide = base::to_wide(text).value();
    if (!convert(wide.c_str(), out)) {
      log("application package access unavailable: create application package SID: " + base::last_system_error_text());
      return std::nullopt;
    }
    owner->reset(*out);
  }
  return AccessContext(std::move(sids));
}

base::Status AccessContext::grant(const base::HeldDirectory& root, std::string_view relative) const {
  // Through the handle, opened without following a link: a link planted
  // inside the installation directory never has its target's rules changed.
  auto entry = root.open_entry(relative, READ_CONTROL | WRITE_DAC);
  if (!entry) {
    if (base::is_link_refusal(entry.error())) return base::fail(entry.error());
    return base::fail("read DACL: " + entry.error());
  }
  return grant_open(entry->native_handle());
}

base::Status AccessContext::grant_open(std::intptr_t file) const {
  const auto handle = reinterpret_cast<HANDLE>(file);
  // Read into a buffer that holds any usual DACL, so that it takes one query
  // of the file rather than GetSecurityInfo's two (size, then contents).
  std::vector<std::uint8_t> heap;
  alignas(SECURITY_DESCRIPTOR) std::uint8_t local[1024];
  PSECURITY_DESCRIPTOR descriptor = local;
  DWORD needed = 0;
  if (!GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor, sizeof local, &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return base::fail("read DACL: " + base::last_system_error_text());
    heap.resize(needed);
    descriptor = heap.data();
    if (!GetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, descriptor, needed, &needed)) {
      return base::fail("read DACL: " + base::last_system_error_text());
    }
  }
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) {
    return base::fail("read DACL: " + base::last_system_error_text());
  }
  if (!present || dacl == nullptr) return {};  // a null DACL grants everything already

  std::vector<ListEntry> entries;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return base::fail("read ACE: " + base::last_system_error_text());
    const auto* header = static_cast<ACE_HEADER*>(ace);
    ListEntry entry;
    entry.allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE;
    entry.inherit_only = (header->AceFlags & INHERIT_ONLY_ACE) != 0;
    if (entry.allows) {
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
      entry.rights = allowed->Mask;
      PSID sid = &allowed->SidStart;
      entry.group = EqualSid(sid, sids_->all)          ? PackageGroup::AllPackages
                    : EqualSid(sid, sids_->restricted) ? PackageGroup::AllRestrictedPackages
                                                       : PackageGroup::Other;
    }
    entries.push_back(entry);
  }

  EXPLICIT_ACCESS_W added[2] = {};
  ULONG count = 0;
  for (const auto group : package_groups_to_grant(entries)) {
    auto& e = added[count++];
    e.grfAccessPermissions = kPackageAccessMask;
    e.grfAccessMode = GRANT_ACCESS;
    e.grfInheritance = NO_INHERITANCE;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    e.Trustee.ptstrName = static_cast<LPWSTR>(group == PackageGroup::AllPackages ? sids_->all : sids_->restricted);
  }
  if (count == 0) return {};
  PACL merged = nullptr;
  if (const DWORD rc = SetEntriesInAclW(count, added, dacl, &merged); rc != ERROR_SUCCESS) {
    return base::fail("merge DACL: " + base::system_error_text(rc));
  }
  const base::UniqueLocal free_merged(merged);
  // Written as merged, without SetSecurityInfo's recomputation of the
  // inherited entries from the parent (a lookup of the parent per file): the
  // entries the file had, inherited ones included, stay as they were, and so
  // do its inheritance flags.
  SECURITY_DESCRIPTOR written{};
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!InitializeSecurityDescriptor(&written, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&written, TRUE, merged, FALSE) ||
      !GetSecurityDescriptorControl(descriptor, &control, &revision) ||
      !SetSecurityDescriptorControl(&written, SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED,
                                    control & (SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED)) ||
      !SetKernelObjectSecurity(handle, DACL_SECURITY_INFORMATION, &written)) {
    return base::fail("write DACL: " + base::last_system_error_text());
  }
  return {};
}

std::size_t AccessContext::apply(const base::HeldDirectory& root, std::string_view payload_path, const Log& log,
                                 const base::OutputFile* written, bool file_granted) {
  std::size_t granted_paths = 0;
  std::vector<std::string> walk;
  for (std::size_t i = 0; i <= payload_path.size(); ++i) {
    if (i == payload_path.size() || payload_path[i] == '/' || payload_path[i] == '\\') {
      walk.emplace_back(payload_path.substr(0, i));
    }
  }
  for (const auto& relative : walk) {
    const auto shown = base::os_to_utf8_lossy(root.shown(relative).native());
    const auto key = base::ascii_lower(relative);
    {
      // Two threads may both treat a shared directory: granting twice changes nothing.
      std::lock_guard lock(treated_->mutex);
      if (treated_->paths.contains(key)) continue;
    }
    const bool file = &relative == &walk.back();
    if (file && file_granted) return granted_paths;
    base::Status granted;
    if (file) {
      granted = written ? grant_open(written->native_handle()) : grant(root, relative);
    } else {
      // A held directory: the one checked is the one granted, and a link on
      // the way ends the walk, which would leave the installation there.
      auto directory = root.directory(relative, false);
      if (!directory) {
        log("application package access for " + shown + ": " + directory.error());
        return granted_paths;
      }
      if (!*directory) return granted_paths;
      granted = grant_open(**directory);
    }
    if (!granted) {
      log("application package access for " + shown + ": " + granted.error());
      continue;
    }
    ++granted_paths;
    std::lock_guard lock(treated_->mutex);
    treated_->paths.insert(key);
  }
  return granted_paths;
}

namespace {

AccessContext::Log as_warning(const AccessContext::Log& log) {
  return [&log](std::string_view text) { log("install warning: " + std::string(text)); };
}

class AccessRuleRecorder : public PlacementRecorder {
 public:
  AccessRuleRecorder(const base::HeldDirectory& root, AccessContext context)
      : root_(root), context_(std::move(context)) {}
  std::uint32_t access() const override { return kAccessRuleRights; }
  bool record_in_place(std::intptr_t file) override { return context_.grant_open(file).has_value(); }
  void record(const bundle::PayloadFile& file, const RecordSubject& subject,
              const std::function<void(std::string_view)>& log) override {
    context_.apply(root_, file.path, as_warning(log), subject.written, subject.file_recorded);
  }

 private:
  const base::HeldDirectory& root_;
  AccessContext context_;
};

}  // namespace

std::shared_ptr<PlacementRecorder> access_rule_recorder(const base::HeldDirectory& root, const AccessContext::Log& log,
                                                        AccessContext::SidFromString convert) {
  auto context = AccessContext::create(as_warning(log), convert);
  if (!context) return nullptr;
  return std::make_shared<AccessRuleRecorder>(root, std::move(*context));
}

}  // namespace velmor::platform
