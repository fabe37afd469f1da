// The link check on real files and links under Windows (or Wine), and what
// the held and private directories do with an answer that says "link".
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "installer-base/file_system.hpp"
#include "installer-base/held_directory.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/win/link_check.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "velmor-test/answered_links.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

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

// A real directory and file that the system reports as a junction and a
// symbolic link: the held directory refuses them in every operation and
// changes nothing below them.
TEST(LinkCheck, TheHeldDirectoryRefusesWhatAnswersAsALink) {
  const test_support::TempDirectory temp("answered-held");
  const auto root = temp.path() / "install";
  test_support::write_text(root / "planted" / "victim.txt", "not ours");
  test_support::write_text(root / "planted.txt", "not ours either");
  const test_support::AnsweredLinks answered;
  const auto refusal = [](const auto& result) { return result ? std::string("succeeded") : result.error(); };
  auto held = HeldDirectory::open(root);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(held->status("planted")->kind, FileKind::Link);
  EXPECT_EQ(held->status("planted.txt")->kind, FileKind::Link);
  EXPECT_EQ(refusal(held->directory("planted", true)), link_refused_text(root / "planted"));
  EXPECT_EQ(refusal(held->open_input("planted/victim.txt")), link_refused_text(root / "planted"));
  EXPECT_FALSE(held->create_file("planted/victim.txt", false));
  EXPECT_FALSE(held->remove_file("planted/victim.txt"));
  EXPECT_FALSE(held->remove_empty_directory("planted"));
  const auto written = held->create_file("planted.txt", false);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, OpenFailure::Link);
  EXPECT_EQ(refusal(held->open_input("planted.txt")), link_refused_text(root / "planted.txt"));
  EXPECT_FALSE(held->remove_file("planted.txt"));
  EXPECT_EQ(test_support::read_all(root / "planted" / "victim.txt"), "not ours");
  EXPECT_EQ(test_support::read_all(root / "planted.txt"), "not ours either");
}

// A private directory's name taken by what answers as a link is removed as
// a link and the directory made anew; a file that answers as one is never
// read or written through.
TEST(LinkCheck, ThePrivateDirectoryReplacesWhatAnswersAsALink) {
  const test_support::TempDirectory temp("answered-private");
  const auto path = temp.path() / "planted";
  fs::create_directories(path);
  std::vector<std::string> notes;
  const test_support::AnsweredLinks answered;
  auto opened = PrivateDirectory::open(path, [&](std::string_view line) { notes.emplace_back(line); });
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].ends_with(" set aside: it is a link")) << notes[0];
  test_support::write_text(path / "planted.log", "theirs");
  EXPECT_FALSE(opened->append("planted.log", "line\n"));
  EXPECT_FALSE(opened->open_locked("planted.log"));
  EXPECT_EQ(test_support::read_all(path / "planted.log"), "theirs");
}

}  // namespace
}  // namespace velmor::base
