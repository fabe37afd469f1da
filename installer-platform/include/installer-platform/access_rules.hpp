#pragma once
// Read-and-execute for the two application-package groups on every placed
// file and the directories leading to it, so that sandboxed processes can run
// the installed client. Best effort: failures are warnings. The decision is
// portable; applying it is Windows only.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

inline constexpr unsigned long kPackageAccessMask = 0x1200A9;  // synchronise, read, execute
// What a grant needs of an open file: read control, write DAC.
inline constexpr std::uint32_t kAccessRuleRights = 0x00060000;
inline constexpr std::string_view kAllPackagesSid = "S-1-15-2-1";
inline constexpr std::string_view kAllRestrictedPackagesSid = "S-1-15-2-2";

enum class PackageGroup : std::uint8_t { Other, AllPackages, AllRestrictedPackages };

// One entry of a file's access list as the rule reads it.
struct ListEntry {
  bool allows = false;        // a plain allowing entry (not a denial, object or callback entry)
  bool inherit_only = false;  // passed on to children only, not in force on the file
  std::uint32_t rights = 0;   // as stored, generic rights included
  PackageGroup group = PackageGroup::Other;
};

// The groups, AllPackages first, that the entries in force do not yet grant
// all of kPackageAccessMask (generic rights counted as the file rights they
// map to, and several entries of a group together); each gets an entry of
// its own. Empty: nothing is written.
std::vector<PackageGroup> package_groups_to_grant(std::span<const ListEntry> entries);

#ifdef _WIN32
class AccessContext {
 public:
  using Log = std::function<void(std::string_view line)>;
  // ConvertStringSidToSidW's contract: the SID for `text` in `*sid`, freed
  // with LocalFree; false with the thread's last error set.
  using SidFromString = bool (*)(const wchar_t* text, void** sid);

  // Nothing when a group SID cannot be made; that is logged once as
  // "application package access unavailable: ...". `convert` null: the
  // system's conversion.
  static std::optional<AccessContext> create(const Log& log, SidFromString convert = nullptr);

  AccessContext(AccessContext&&) noexcept;
  AccessContext& operator=(AccessContext&&) noexcept;
  ~AccessContext();

  // Each directory from the installation directory down to the file
  // `payload_path` below `root`, and the file, once per run, through held
  // handles; failures logged as "application package access for <path>:
  // <error>". Safe to call from several threads at once. `written`, when
  // given, is the file itself, open with kAccessRuleRights and already known
  // not to be a link: granted through that handle instead of opened again.
  // `file_granted`: the file was granted already (grant_open), so only the
  // directories leading to it are left. Returns how many paths it granted.
  std::size_t apply(const base::HeldDirectory& root, std::string_view payload_path, const Log& log,
                    const base::OutputFile* written = nullptr, bool file_granted = false);

  // Adds an allow entry for each group not yet granted read and execute to
  // `relative` below `root`, opened without following a link.
  base::Status grant(const base::HeldDirectory& root, std::string_view relative) const;
  // The same through `file`, a HANDLE with kAccessRuleRights already known
  // not to be a link; writes nothing when both groups are granted already.
  base::Status grant_open(std::intptr_t file) const;

 private:
  struct Sids;
  explicit AccessContext(std::unique_ptr<Sids> sids);
  struct Treated;
  std::unique_ptr<Sids> sids_;
  std::unique_ptr<Treated> treated_;
};

// The rule as a placement's recorder: every recorded file, and the
// directories leading to it, granted through `root`'s handles, problems
// logged as "install warning: " lines. Null when the group SIDs cannot be
// made (logged once, the same way, through `log`). `root` must outlive it.
std::shared_ptr<PlacementRecorder> access_rule_recorder(const base::HeldDirectory& root, const AccessContext::Log& log,
                                                        AccessContext::SidFromString convert = nullptr);
#endif

}  // namespace velmor::platform
