#pragma once
// Whether a directory that already exists can be taken for the elevated
// installer's own: who owns it and whom its access list lets change it. The
// Windows edge reads the security descriptor into this; the rule itself is
// portable so that it is tested with the descriptors Windows would give.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmor::base {

// One allowing entry of the access list (denials only narrow, so they are
// left out).
struct AccessGrant {
  // SYSTEM or Administrators.
  bool trusted_holder = false;
  // False for entries whose holder is not read simply (object and compound
  // entries): they count as granting to anyone.
  bool plain = true;
  std::uint32_t rights = 0;  // the Windows access mask
};

struct DirectorySecurity {
  bool owner_trusted = false;    // owned by SYSTEM or Administrators
  bool has_access_list = false;  // a missing list grants everything to everyone
  std::vector<AccessGrant> grants;
};

// Rights that let their holder change the directory or what it holds:
// adding files or subdirectories, writing extended attributes or attributes,
// deleting it or its children, changing its access list or owner, the
// system audit list, and the generic and maximum rights that imply them.
inline constexpr std::uint32_t kDirectoryChangeRights = 0x00000002u | 0x00000004u | 0x00000010u | 0x00000040u |
                                                        0x00000100u | 0x00010000u | 0x00040000u | 0x00080000u |
                                                        0x01000000u | 0x02000000u | 0x10000000u | 0x40000000u;

// Nothing when only SYSTEM and Administrators own and may change it;
// otherwise why not, for the log: "it has another owner", "everyone may
// change it", "others may change it".
std::optional<std::string> distrust_reason(const DirectorySecurity& security);

}  // namespace velmor::base
