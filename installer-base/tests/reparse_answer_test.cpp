// What the installer makes of a handle's answer, with the answers Windows
// gives for junctions, symbolic links and the reparse points that are not
// links, which Wine never gives.
#include "installer-base/reparse_answer.hpp"

#include <gtest/gtest.h>

namespace velmor::base {
namespace {

constexpr std::uint32_t kMountPoint = 0xA0000003;  // a junction
constexpr std::uint32_t kSymlink = 0xA000000C;
constexpr std::uint32_t kDeduplicated = 0x80000013;
constexpr std::uint32_t kCloudPlaceholder = 0x9000001A;
constexpr std::uint32_t kUnixSocket = 0x80000023;
constexpr std::uint32_t kDirectory = kAttributeDirectory;
constexpr std::uint32_t kReparse = kAttributeReparsePoint;
constexpr std::uint32_t kArchive = 0x20;

TEST(ReparseAnswer, LinksAreNameSurrogatesOrOfUnknownKind) {
  const struct {
    const char* name;
    EntryAnswer answer;
    bool link;
    std::optional<std::string> private_distrust;
  } cases[] = {
      {"file", {kArchive, 0}, false, "it is not a directory"},
      {"directory", {kDirectory, 0}, false, std::nullopt},
      {"file, no tag query", {kArchive, std::nullopt}, false, "it is not a directory"},
      {"junction", {kDirectory | kReparse, kMountPoint}, true, "it is a link"},
      {"directory symbolic link", {kDirectory | kReparse, kSymlink}, true, "it is a link"},
      {"file symbolic link", {kReparse, kSymlink}, true, "it is a link"},
      {"reparse point, no tag query", {kDirectory | kReparse, std::nullopt}, true, "it is a link"},
      {"deduplicated file", {kArchive | kReparse, kDeduplicated}, false, "it is not a directory"},
      {"cloud placeholder directory", {kDirectory | kReparse, kCloudPlaceholder}, false, std::nullopt},
      {"socket", {kReparse, kUnixSocket}, false, "it is not a directory"},
      // A tag without the attribute is what a query leaves in a plain file.
      {"stale tag", {kDirectory, kMountPoint}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answers_link(c.answer), c.link) << c.name;
    EXPECT_EQ(found_entry_distrust(c.answer), c.private_distrust) << c.name;
  }
}

}  // namespace
}  // namespace velmor::base
