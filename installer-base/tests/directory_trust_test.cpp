/*
 * Passes hand-built owner and access-list data to distrust_reason and compares its answer. Each
 * row with a list starts from full control for SYSTEM and Administrators and adds at most one more
 * entry, so a refusal comes from that entry, the owner or the missing list.
 */
#include "installer-base/directory_trust.hpp"

#include <gtest/gtest.h>

namespace velmor::base {
namespace {

constexpr std::uint32_t kFullControl = 0x001F01FF;
// Holds none of the bits 0x2, 0x40, 0x40000 and 0x40000000 that are refused below.
constexpr std::uint32_t kReadAndExecute = 0x001200A9;

// The descriptors an elevated installer meets in the temporary directory:
// its own, one the user made, and ones someone changed.
TEST(DirectoryTrust, OnlyAnAdministratorsDirectoryThatNobodyElseMayChangeIsTrusted) {
  const AccessGrant system{true, true, kFullControl};
  const AccessGrant administrators{true, true, kFullControl};
  // The first flag marks a trusted holder, the second a plain entry. Clearing the second refuses
  // even an administrators' entry.
  const AccessGrant user_reads{false, true, kReadAndExecute};
  const struct {
    const char* name;
    bool owner_trusted;
    bool has_access_list;
    std::optional<AccessGrant> other;  // beside SYSTEM's and Administrators' full control
    // Empty means trusted. The owner outranks the list: the user-made row also grants full control
    // to others, yet only the owner is reported.
    std::optional<std::string> reason;
  } cases[] = {
      {"the installer's own", true, true, user_reads, std::nullopt},
      {"without the user's entry", true, true, std::nullopt, std::nullopt},
      {"made by the user", false, true, AccessGrant{false, true, kFullControl}, "it has another owner"},
      {"owned by the user, list as ours", false, true, user_reads, "it has another owner"},
      {"no access list", true, false, std::nullopt, "everyone may change it"},
      {"users may add files", true, true, AccessGrant{false, true, 0x00000002u}, "others may change it"},
      {"users may delete children", true, true, AccessGrant{false, true, 0x00000040u}, "others may change it"},
      {"users may change the list", true, true, AccessGrant{false, true, 0x00040000u}, "others may change it"},
      {"generic write", true, true, AccessGrant{false, true, 0x40000000u}, "others may change it"},
      {"an object entry", true, true, AccessGrant{false, false, kReadAndExecute}, "others may change it"},
      {"an object entry for administrators", true, true, AccessGrant{true, false, kFullControl},
       "others may change it"},
  };
  for (const auto& c : cases) {
    DirectorySecurity security{c.owner_trusted, c.has_access_list, {}};
    if (c.has_access_list) security.grants = {system, administrators};
    if (c.other) security.grants.push_back(*c.other);
    EXPECT_EQ(distrust_reason(security), c.reason) << c.name;
  }
}

}  // namespace
}  // namespace velmor::base
