// Which package groups a file's list still has to grant, from the lists
// Windows keeps; Wine keeps none, so this is where the decision is seen.
#include "installer-platform/access_rules.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace velmor::platform {

// Runs package_groups_to_grant over hand-built entry lists and compares the groups it returns,
// order included, with those expected. The rows differ in kind of entry, form of the rights and
// how these are spread over entries. PrintTo gives GoogleTest readable group names for a failed
// row; it stands outside the unnamed namespace because argument-dependent lookup would not find it
// there.
void PrintTo(PackageGroup group, std::ostream* os) {
  *os << (group == PackageGroup::AllPackages             ? "all packages"
          : group == PackageGroup::AllRestrictedPackages ? "all restricted packages"
                                                         : "other");
}

namespace {

constexpr auto kAll = PackageGroup::AllPackages;
constexpr auto kRestricted = PackageGroup::AllRestrictedPackages;
constexpr auto kOther = PackageGroup::Other;
// Generic and file-specific rights share no bits here (0x80000000 against 0x00120089), so a plain
// mask test on one form would miss the other.
constexpr std::uint32_t kGenericRead = 0x80000000u, kGenericExecute = 0x20000000u, kGenericAll = 0x10000000u;
constexpr std::uint32_t kFileGenericRead = 0x00120089u, kFileGenericExecute = 0x001200A0u;

ListEntry allow(PackageGroup group, std::uint32_t rights) { return {true, false, rights, group}; }

TEST(AccessRules, OnlyTheEntriesInForceCount) {
  // Rights of one group add up over its entries: in the split row read and execute together cover
  // kAll, leaving kRestricted to grant.
  const struct {
    const char* name;
    std::vector<ListEntry> entries;
    std::vector<PackageGroup> granted;
  } cases[] = {
      {"an inherited list without them", {allow(kOther, 0x1F01FF)}, {kAll, kRestricted}},
      {"both granted already", {allow(kAll, kPackageAccessMask), allow(kRestricted, kPackageAccessMask)}, {}},
      {"one granted", {allow(kAll, kPackageAccessMask)}, {kRestricted}},
      {"the other granted", {allow(kRestricted, kPackageAccessMask)}, {kAll}},
      {"generic read and execute", {allow(kAll, kGenericRead | kGenericExecute), allow(kRestricted, kGenericAll)}, {}},
      {"read without execute", {allow(kAll, kFileGenericRead), allow(kRestricted, kGenericRead)}, {kAll, kRestricted}},
      {"split over two entries", {allow(kAll, kFileGenericRead), allow(kAll, kFileGenericExecute)}, {kRestricted}},
      {"inherit-only", {{true, true, kPackageAccessMask, kAll}, allow(kRestricted, kPackageAccessMask)}, {kAll}},
      {"a denial is no grant", {{false, false, kPackageAccessMask, kAll}}, {kAll, kRestricted}},
  };
  // The row's name is streamed because all rows share this one line.
  for (const auto& c : cases) EXPECT_EQ(package_groups_to_grant(c.entries), c.granted) << c.name;
}

}  // namespace
}  // namespace velmor::platform
