// The installation's two access lists, read back entry by entry from their
// SDDL text, and what no user may ever hold in them.
#include "installer-platform/installation_security.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velmor::platform {
namespace {

struct Entry {
  std::string flags;  // inheritance
  std::uint32_t rights = 0;
  std::string trustee;
  bool operator==(const Entry&) const = default;
};

struct Parsed {
  std::string header;  // owner and list flags, up to the first entry
  std::vector<Entry> entries;
};

constexpr std::uint32_t kFullControl = 0x1F01FF;

// "(A;<flags>;<rights>;;;<trustee>)" entries after the header; FA or hex rights.
Parsed parse(std::string_view sddl) {
  Parsed out;
  const auto first = sddl.find('(');
  out.header = std::string(sddl.substr(0, first));
  for (auto at = first; at != std::string_view::npos && at < sddl.size();) {
    const auto end = sddl.find(')', at);
    std::vector<std::string> fields;
    std::string_view rest = sddl.substr(at + 1, end - at - 1);
    for (std::size_t from = 0;;) {
      const auto semi = rest.find(';', from);
      fields.emplace_back(rest.substr(from, semi - from));
      if (semi == std::string_view::npos) break;
      from = semi + 1;
    }
    EXPECT_EQ(fields.size(), 6u) << rest;
    EXPECT_EQ(fields[0], "A") << rest;  // allow entries only
    const auto rights =
        fields[2] == "FA" ? kFullControl : static_cast<std::uint32_t>(std::stoul(fields[2], nullptr, 16));
    out.entries.push_back({fields[1], rights, fields[5]});
    at = end + 1;
  }
  return out;
}

// Rights on a directory that let their holder change what is in it or who
// may: add, delete children, write attributes, delete, the list, the owner.
constexpr std::uint32_t kChangeDirectory = 0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000;
constexpr std::uint32_t kExecute = 0x20;
constexpr std::uint32_t kWriteDac = 0x40000, kWriteOwner = 0x80000;

TEST(InstallationSecurity, InstallationDirectoryAfterProgramFiles) {
  const auto parsed = parse(installation_directory_sddl());
  EXPECT_EQ(parsed.header, "O:BAD:P");  // Administrators own it; nothing inherited from above
  const std::vector<Entry> expected = {
      {"OICI", kFullControl, "SY"},     {"OICI", kFullControl, "BA"},     {"OICI", 0x1200A9, "BU"},
      {"OICI", 0x1200A9, "S-1-15-2-1"}, {"OICI", 0x1200A9, "S-1-15-2-2"},
  };
  EXPECT_EQ(parsed.entries, expected);
  for (const auto& e : parsed.entries) {
    if (e.trustee != "SY" && e.trustee != "BA") {
      EXPECT_EQ(e.rights & kChangeDirectory, 0u) << e.trustee;
    }
  }
}

TEST(InstallationSecurity, RuntimeDirectoryLetsUsersAddOnlyTheirOwnFiles) {
  const auto parsed = parse(runtime_directory_sddl());
  EXPECT_EQ(parsed.header, "O:BAD:P");
  const std::vector<Entry> expected = {
      {"OICI", kFullControl, "SY"},
      {"OICI", kFullControl, "BA"},
      {"", 0x1200AB, "BU"},      // this folder: list, traverse, add a file
      {"OIIO", 0x13019F, "OW"},  // a user's own file: read, write, delete
  };
  EXPECT_EQ(parsed.entries, expected);
  for (const auto& e : parsed.entries) {
    if (e.trustee == "SY" || e.trustee == "BA") continue;
    // On the directory itself nobody else may make a subdirectory (a
    // junction), delete others' files, or touch its own list and owner.
    if (e.flags.find("IO") == std::string::npos) {
      EXPECT_EQ(e.rights & (kChangeDirectory & ~0x2u), 0u) << e.trustee;
    }
    // Nothing a user made runs as code, or can be given to others.
    if (e.flags.find("OI") != std::string::npos) {
      EXPECT_EQ(e.rights & (kExecute | kWriteDac | kWriteOwner), 0u) << e.trustee;
    }
  }
}

// The reset walk with the answers Windows gives for what a user may have
// put in an installation: a junction or symbolic link is left and never
// entered, whatever the listing said; a swap of kind is refused.
TEST(InstallationSecurity, TheResetWalkLeavesLinksAndRefusesSwaps) {
  constexpr std::uint32_t kDirectory = base::kAttributeDirectory, kReparse = base::kAttributeReparsePoint;
  constexpr std::uint32_t kMountPoint = 0xA0000003, kSymlink = 0xA000000C, kDeduplicated = 0x80000013;
  const struct {
    const char* name;
    bool listed_directory;
    base::EntryAnswer opened;
    const char* step;  // or the refusal
  } cases[] = {
      {"file", false, {0x20, 0}, "set"},
      {"directory", true, {kDirectory, 0}, "set and walk"},
      {"junction", true, {kDirectory | kReparse, kMountPoint}, "leave"},
      {"file symbolic link", false, {kReparse, kSymlink}, "leave"},
      {"listed as a file, a junction now", false, {kDirectory | kReparse, kMountPoint}, "leave"},
      {"reparse point of unknown kind", true, {kDirectory | kReparse, std::nullopt}, "leave"},
      {"deduplicated file", false, {kReparse, kDeduplicated}, "set"},
      {"directory made a file", true, {0x20, 0}, "replaced while it was read"},
      {"file made a directory", false, {kDirectory, 0}, "replaced while it was read"},
  };
  for (const auto& c : cases) {
    const auto step = reset_step(c.listed_directory, c.opened);
    const std::string shown = !step                           ? step.error()
                              : *step == ResetStep::LeaveLink ? "leave"
                              : *step == ResetStep::File      ? "set"
                                                              : "set and walk";
    EXPECT_EQ(shown, c.step) << c.name;
  }
}

}  // namespace
}  // namespace velmor::platform
