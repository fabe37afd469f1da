// The link check on real files and links under Windows (or Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "velmor-test/links.hpp"

namespace velmor::base {
namespace {

namespace fs = std::filesystem;

// Files and directories pass; junctions and symbolic links are refused, each
// where the system makes one (the answers Windows gives for them are judged
// natively as well).
TEST(LinkCheck, TellsLinksFromFilesAndDirectories) {
  const auto root = fs::temp_directory_path() / "velmor-link-check";
  fs::remove_all(root);
  fs::create_directories(root / "directory");
  std::ofstream(root / "file") << "x";
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> make;
    bool link;
  };
  // Wine may answer success and make no link at all.
  const auto made = [](const Case& c, const fs::path& p) {
    const DWORD attributes = c.make(p) ? GetFileAttributesW(p.c_str()) : INVALID_FILE_ATTRIBUTES;
    return attributes != INVALID_FILE_ATTRIBUTES && (!c.link || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
  };
  const Case cases[] = {
      {"file", [](const fs::path&) { return true; }, false},
      {"directory", [](const fs::path&) { return true; }, false},
      {"junction", [&](const fs::path& p) { return test_support::make_junction(p, root / "directory"); }, true},
      {"symlink", [&](const fs::path& p) { return test_support::make_file_symlink(p, root / "file"); }, true},
  };
  std::string not_made;
  for (const auto& c : cases) {
    const auto path = root / c.name;
    if (!made(c, path)) {
      ASSERT_TRUE(c.link) << c.name << " could not be made";
      not_made += std::string(not_made.empty() ? "" : ", ") + c.name;
      continue;
    }
    const UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    ASSERT_TRUE(file) << c.name;
    const auto link = is_link(file.get());
    ASSERT_TRUE(link) << c.name << ": " << link.error();
    EXPECT_EQ(*link, c.link) << c.name;
  }
  fs::remove_all(root);
  if (!not_made.empty()) GTEST_SKIP() << "the system made no " << not_made << " here: those cases are unchecked";
}

}  // namespace
}  // namespace velmor::base
