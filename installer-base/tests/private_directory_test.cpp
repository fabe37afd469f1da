#include "installer-base/private_directory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <aclapi.h>

#include "installer-base/win/unique_handle.hpp"
#else
#include <sys/stat.h>
#endif

#include "velmor-test/access_lists.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::base {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;

// A view without a copy: the string must outlive its use. A temporary made from a literal lasts
// until the end of the full expression, which is enough for write(bytes_of("new")).
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Goes back to the start first, since earlier reads or writes may have left the position anywhere.
// The buffer has exactly the file's length, so a short read shows as a differing count.
std::string read_through(InputFile& file) {
  EXPECT_TRUE(file.seek(0));
  std::string out(file.length().value(), '\0');
  EXPECT_EQ(file.read_full(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size())).value(), out.size());
  return out;
}

// Sorted, because directory iteration has no fixed order and the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A directory of that name as unelevated code would leave it: made by the
// user with the rights it inherits (Windows), writable by all (elsewhere).
void make_untrusted_directory(const fs::path& path) {
  fs::create_directories(path);
#ifndef _WIN32
  // Set after creation, because the umask does not reduce what chmod sets.
  chmod(path.c_str(), 0777);
#endif
}

class PrivateDirectoryTest : public testing::Test {
 protected:
  Result<PrivateDirectory> open() {
    // Leaves only the lines of the latest call, so a count of 1 after a second open is a new note
    // and not a leftover.
    notes_.clear();
    return PrivateDirectory::open(path_, [this](std::string_view line) { notes_.emplace_back(line); });
  }
  // Matches only the start and end of the name; the part between them is chosen when the directory
  // is moved aside.
  std::vector<std::string> set_aside_siblings() const {
    std::vector<std::string> out;
    for (const auto& name : names_in(root_)) {
      if (name.starts_with("private.") && name.ends_with(".untrusted")) out.push_back(name);
    }
    return out;
  }

  // The order of these members matters: root_ is taken from temp_, and path_ is built from root_.
  test_support::TempDirectory temp_{"private"};
  const fs::path& root_ = temp_.path();
  fs::path path_ = root_ / "private";
  std::vector<std::string> notes_;
};

#ifdef _WIN32
// Owner Administrators, and nobody but SYSTEM and Administrators may change it.
void expect_private_rights(const fs::path& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                  &owner, nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // owner and dacl point into this one block, so it must not be freed before the checks below are
  // done.
  const UniqueLocal free_descriptor(descriptor);
  EXPECT_TRUE(IsWellKnownSid(owner, WinBuiltinAdministratorsSid));
  // A null list is not an empty one: it would grant everyone full access.
  ASSERT_NE(dacl, nullptr);
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    // Only the header is common to all kinds of entry, so the type is settled before the mask or
    // SID is read.
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID begins in this field and runs on past it, so its address is what counts, not its
    // value.
    auto* sid = const_cast<DWORD*>(&ace->SidStart);
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) continue;
    // Reading may stay granted to others; one of these bits alone would let them alter the
    // directory or its rights.
    EXPECT_EQ(ace->Mask & (FILE_ADD_FILE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | DELETE | GENERIC_WRITE), 0u);
  }
}
#endif

// The descriptor it is made with: the user named reads, and nobody but
// SYSTEM and Administrators may change it or anything made in it.
TEST(PrivateDirectorySecurity, OnlySystemAndAdministratorsMayChangeIt) {
  EXPECT_EQ(private_directory_sddl("S-1-5-21-1004336348-1177238915-682003330-1001"),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;S-1-5-21-1004336348-1177238915-682003330-1001)");
}

// Made with its parents, then found trusted as it is on the next open.
TEST_F(PrivateDirectoryTest, IsMadeOnceAndThenReopenedAsItIs) {
  path_ = root_ / "a" / "b" / "private";
  {
    auto made = open();
    ASSERT_TRUE(made) << made.error();
    auto file = made->create_new("kept.txt");
    ASSERT_TRUE(file) << file.error().text;
    ASSERT_TRUE(file->write(bytes_of("kept")));
    ASSERT_TRUE(file->flush_and_close());
  }
#ifdef _WIN32
  const bool kept = test_support::keeps_access_lists(root_ / "probe");
  if (kept) expect_private_rights(path_);
#else
  struct stat st {};
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  auto again = open();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(notes_.empty());
  EXPECT_EQ(read_all(path_ / "kept.txt"), "kept");
#ifdef _WIN32
  if (!kept) GTEST_SKIP() << "no access list is kept on files here: the owner and list it was made with are unchecked";
#endif
}

// A directory someone else made is moved aside whole (nothing in it is lost
// or used), an empty one removed, and a private one made in its place.
TEST_F(PrivateDirectoryTest, AnUntrustedDirectoryIsSetAside) {
#ifdef _WIN32
  if (!test_support::keeps_access_lists(root_ / "probe")) {
    GTEST_SKIP() << "no owner or access list is kept on files here: another's directory looks like ours";
  }
#endif
  make_untrusted_directory(path_);
  write_text(path_ / "planted.txt", "theirs");
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_TRUE(notes_[0].starts_with("installer directory ")) << notes_[0];
  EXPECT_NE(notes_[0].find(" set aside: "), std::string::npos) << notes_[0];
  EXPECT_TRUE(names_in(path_).empty());
  const auto aside = set_aside_siblings();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_all(root_ / aside[0] / "planted.txt"), "theirs");

  opened = base::fail("released");
  fs::remove_all(path_);
  make_untrusted_directory(path_);
  opened = open();
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(notes_.size(), 1u);
  EXPECT_EQ(set_aside_siblings().size(), 1u) << "an empty directory is removed, not kept aside";
}

// Each run that sets something aside replaces the copy an earlier run left
// there (a tree, removed through the handles of its own directories: its
// links go themselves and what they lead to stays), so copies do not pile
// up. A file of that name is set aside wherever owners are kept or not.
TEST_F(PrivateDirectoryTest, SetAsideCopiesDoNotPileUp) {
  const auto elsewhere = root_ / "elsewhere";
  write_text(elsewhere / "theirs.txt", "theirs");
  write_text(elsewhere / "below" / "kept.txt", "kept");
  const auto earlier = root_ / "private.untrusted";
  write_text(earlier / "deep" / "er" / "planted.txt", "earlier");
  write_text(earlier / "top.txt", "earlier");
  test_support::make_junction(earlier / "deep" / "to-elsewhere", elsewhere);
  test_support::make_file_symlink(earlier / "to-theirs.txt", elsewhere / "theirs.txt");
  for (const std::string round : {"first", "second", "third"}) {
    SCOPED_TRACE(round);
    write_text(path_, round);
    auto opened = open();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(set_aside_siblings(), std::vector<std::string>{"private.untrusted"});
    EXPECT_EQ(read_all(earlier), round);
    EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"below", "theirs.txt"}));
    EXPECT_EQ(read_all(elsewhere / "theirs.txt"), "theirs");
    EXPECT_EQ(read_all(elsewhere / "below" / "kept.txt"), "kept");
    opened = base::fail("released");
    fs::remove_all(path_);
  }
}

// A link of that name goes itself; what it led to is neither used nor
// touched.
TEST_F(PrivateDirectoryTest, ALinkOfThatNameIsNeverFollowed) {
  const auto elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  write_text(elsewhere / "theirs.txt", "theirs");
  if (!test_support::make_junction(path_, elsewhere)) GTEST_SKIP() << "no directory links here";
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_NE(notes_[0].find("it is a link"), std::string::npos) << notes_[0];
  ASSERT_TRUE(opened->create_new("mine.txt"));
  ASSERT_TRUE(opened->append("installer.log", "line\n"));
  // Had the link been followed, mine.txt and installer.log would show up here.
  EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{"theirs.txt"});
  EXPECT_EQ(read_all(elsewhere / "theirs.txt"), "theirs");
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(names_in(path_), (std::vector<std::string>{"installer.log", "mine.txt"}));
}

// A file of that name is moved aside whole, never deleted or written, and
// the directory made in its place.
TEST_F(PrivateDirectoryTest, AFileOfThatNameIsSetAsideWhole) {
  write_text(path_, "a file");
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_TRUE(notes_[0].starts_with("installer directory ")) << notes_[0];
  EXPECT_TRUE(notes_[0].ends_with(" set aside: it is not a directory")) << notes_[0];
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(path_)));
  const auto aside = set_aside_siblings();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_all(root_ / aside[0]), "a file");
  ASSERT_TRUE(opened->append("installer.log", "line\n"));
  EXPECT_EQ(read_all(path_ / "installer.log"), "line\n");
}

// Once open, the directory cannot be swapped for a link: Windows refuses to
// rename it while it is held; where renaming is allowed, every file
// operation still lands in the directory that was checked.
TEST_F(PrivateDirectoryTest, ASwapAfterTheCheckChangesNothing) {
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  const auto outside = root_ / "outside";
  fs::create_directories(outside);
  // Takes an error code instead of throwing, since failure is the right outcome on one platform
  // and success on the other.
  std::error_code moved;
  fs::rename(path_, root_ / "moved", moved);
#ifdef _WIN32
  ASSERT_TRUE(moved) << "the held directory could be renamed";
  EXPECT_TRUE(fs::is_directory(path_));
#else
  ASSERT_FALSE(moved) << moved.message();
  // The old name now leads to outside, while opened still holds the directory that is called
  // moved.
  ASSERT_TRUE(test_support::make_junction(path_, outside));
  const auto inside = root_ / "moved";
  auto part = opened->create_new("digest.part");
  ASSERT_TRUE(part) << part.error().text;
  ASSERT_TRUE(part->write(bytes_of("payload")));
  auto written = part->flush_into_input();
  ASSERT_TRUE(written) << written.error();
  ASSERT_TRUE(opened->rename_into(*written, "digest.bin"));
  ASSERT_TRUE(opened->append("installer.log", "line\n"));
  // Written by its real path, so that the removal by bare name below has to find it in the held
  // directory.
  write_text(inside / "stale.part", "stale");
  ASSERT_TRUE(opened->remove("stale.part").value());
  EXPECT_TRUE(names_in(outside).empty());
  // digest.part is absent because it was renamed, stale.part because it was removed.
  EXPECT_EQ(names_in(inside), (std::vector<std::string>{"digest.bin", "installer.log"}));
  EXPECT_EQ(read_all(inside / "digest.bin"), "payload");
#endif
}

// What is planted below the directory: a link or a second name of a file
// elsewhere is never read, written or created through, and removing it
// removes the name alone.
TEST_F(PrivateDirectoryTest, PlantedEntriesAreNeitherFollowedNorTrusted) {
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  const auto victim = root_ / "victim.txt";
  const struct {
    const char* kind;
    bool (*make)(const fs::path&, const fs::path&);
  } plants[] = {{"hard link", &test_support::make_hard_link}, {"symbolic link", &test_support::make_file_symlink}};
  std::string not_made;
  for (const auto& plant : plants) {
    write_text(victim, "untouched");
    // Only a link that really leads to the file shows anything (Wine's
    // symbolic links do not).
    if (!plant.make(path_ / "planted", victim) || read_all(path_ / "planted") != "untouched") {
      fs::remove(path_ / "planted");
      not_made += std::string(not_made.empty() ? "" : ", ") + plant.kind;
      continue;
    }
    const auto locked = opened->open_locked("planted");
    ASSERT_FALSE(locked) << plant.kind;
    EXPECT_TRUE(locked.error().ends_with(" is not a regular file with one name")) << locked.error();
    EXPECT_FALSE(opened->append("planted", "line\n")) << plant.kind;
    EXPECT_FALSE(opened->create_new("planted")) << plant.kind;
    EXPECT_EQ(opened->remove("planted").value(), true) << plant.kind;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path_ / "planted"))) << plant.kind;
    EXPECT_EQ(read_all(victim), "untouched") << plant.kind;
  }
  fs::create_directory(path_ / "subdirectory");
  EXPECT_FALSE(opened->open_locked("subdirectory"));
  EXPECT_FALSE(opened->append("subdirectory", "line\n"));
  if (!not_made.empty()) GTEST_SKIP() << "the system made no working " << not_made << " here: that case is unchecked";
}

TEST_F(PrivateDirectoryTest, FilesAreCreatedNewOpenedRenamedAndRemovedByName) {
  auto opened = open();
  ASSERT_TRUE(opened) << opened.error();
  // Absence is an answer, not an error: opening gives an empty optional, and removing gives false.
  EXPECT_EQ(opened->open_locked("absent").value(), std::nullopt);
  EXPECT_EQ(opened->remove("absent").value(), false);

  write_text(path_ / "old.bin", "old");
  EXPECT_FALSE(opened->create_new("old.bin")) << "an existing file was opened as new";
  EXPECT_EQ(read_all(path_ / "old.bin"), "old");

  auto part = opened->create_new("new.part");
  ASSERT_TRUE(part) << part.error().text;
  ASSERT_TRUE(part->write(bytes_of("new")));
  auto written = part->flush_into_input();
  ASSERT_TRUE(written) << written.error();
  // Renaming replaces an existing old.bin, whereas create_new refused that same name above.
  ASSERT_TRUE(opened->rename_into(*written, "old.bin"));
  EXPECT_EQ(names_in(path_), std::vector<std::string>{"old.bin"});
  // The open file follows the rename, so it still reads its own content under the new name.
  EXPECT_EQ(read_through(*written), "new");
  // Closed first, so that open_locked meets no other holder of the file.
  written = base::fail("closed");

  auto locked = opened->open_locked("old.bin");
  // Two layers are checked: the result for an error, then the optional for absence. The message
  // tells which one failed.
  ASSERT_TRUE(locked && *locked) << (locked ? "absent" : locked.error());
  EXPECT_EQ(read_through(**locked), "new");

  // A name must be one plain component: not empty, no dot names, neither kind of separator, and no
  // colon, which on Windows can introduce a drive or a stream.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:x"}) {
    EXPECT_FALSE(opened->create_new(bad)) << bad;
    EXPECT_FALSE(opened->remove(bad)) << bad;
    EXPECT_FALSE(opened->append(bad, "x")) << bad;
  }
}

}  // namespace
}  // namespace velmor::base
