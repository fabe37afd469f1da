#include "installer-platform/placement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>

#ifdef _WIN32
#include <windows.h>

#include <cwctype>

#include "installer-base/win/unique_handle.hpp"
#else
#include <sys/resource.h>

#include <csignal>
#endif

#include <deque>

#include "installer-base/final_path.hpp"
#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/sha256.hpp"
#include "lambda_recorder.hpp"
#include "placement_fixture.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

using namespace testing;

TEST_F(PlacementTest, PlacesFilesAndSkipsUnchangedOnes) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"velmor.exe", "MZ client"}, {"bin/数据/a.dll", "dll bytes"}, {"empty.txt", ""}};
  ASSERT_EQ(place(files), "ok");
  EXPECT_EQ(read_all(root_ / "install" / "bin" / base::utf8_to_os("数据") / "a.dll"), "dll bytes");
  EXPECT_TRUE(log_.empty());
  const auto before = fs::last_write_time(root_ / "install" / "velmor.exe");

  recorded_.clear();
  ASSERT_EQ(place(files), "ok");
  EXPECT_EQ(log_, (std::vector<std::string>{"unchanged program file skipped: path=velmor.exe",
                                            "unchanged program file skipped: path=bin/数据/a.dll",
                                            "unchanged program file skipped: path=empty.txt"}));
  EXPECT_EQ(fs::last_write_time(root_ / "install" / "velmor.exe"), before);
  EXPECT_EQ(recorded_.size(), 3u);  // unchanged files are recorded too

  // Same size, other content: written again.
  ASSERT_EQ(place({{"velmor.exe", "MZ CLIENT"}}), "ok");
  EXPECT_EQ(read_all(root_ / "install" / "velmor.exe"), "MZ CLIENT");
}

// Files are finished (flushed, closed, recorded) by other threads: finish()
// returns once every one is, and what their records logged is logged by then.
TEST_F(PlacementTest, FinishWaitsForEveryFileAndLogsWhatItsRecordSaid) {
  std::vector<std::string> expected_log;
  recorder_->each = [this](const bundle::PayloadFile& f, const RecordSubject&,
                           const std::function<void(std::string_view)>& log) {
    std::this_thread::sleep_for(2ms);
    log("install warning: recorded " + f.path);
    std::lock_guard lock(recorded_mutex_);
    recorded_.push_back(f.path);
  };
  PlacementTarget target(held(root_ / "install"), hooks_);
  constexpr int kFiles = 80;  // more than are ever pending at once
  for (int i = 0; i < kFiles; ++i) {
    const auto name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".bin";
    const auto content = std::string(static_cast<std::size_t>(i) * 37, static_cast<char>('a' + i % 26));
    write_text(root_ / "payload" / base::utf8_to_os(name), content);
    ASSERT_TRUE(target.copy_from_directory(root_ / "payload", payload_file(name, content)));
    expected_log.push_back("install warning: recorded " + name);
  }
  ASSERT_TRUE(target.finish());
  EXPECT_EQ(recorded_.size(), static_cast<std::size_t>(kFiles));
  std::sort(log_.begin(), log_.end());
  std::sort(expected_log.begin(), expected_log.end());
  EXPECT_EQ(log_, expected_log);
  // Closed: on Windows a file still open for writing could not be read.
  EXPECT_EQ(read_all(root_ / "install" / "d3" / "f10.bin"), std::string(370, 'k'));
}

// The installed files checked first decide what is skipped exactly as
// reading each in place would, and one found in place is not read from the
// payload again; their lines are logged together, in the manifest's order; a
// path placed twice is looked at afresh.
TEST_F(PlacementTest, InstalledFilesCheckedFirstDecideWhatIsSkipped) {
  ASSERT_EQ(place({{"same.dll", "same"}, {"bin/changed.dll", "old!"}, {"resized.dat", "short"}, {"kept.txt", "kept"}}),
            "ok");
  const std::vector<std::pair<std::string, std::string>> files = {{"same.dll", "same"},
                                                                  {"bin/changed.dll", "new!"},
                                                                  {"resized.dat", "longer now"},
                                                                  {"added.txt", "new file"},
                                                                  {"kept.txt", "kept"}};
  std::vector<bundle::PayloadFile> manifest;
  for (const auto& [path, content] : files) {
    write_text(root_ / "payload" / base::utf8_to_os(path), content);
    manifest.push_back(payload_file(path, content));
  }
  log_.clear();
  std::vector<std::vector<std::string>> batches;
  hooks_.log_lines = [&](std::span<const std::string> lines) { batches.emplace_back(lines.begin(), lines.end()); };
  // Asked of the files in place only, through the handle that hashed it; what
  // it says reaches that file's record.
  std::vector<std::string> asked;
  const auto same = base::final_path(root_ / "install" / "same.dll");
  ASSERT_TRUE(same) << same.error();
  recorder_->in_place = [&](std::intptr_t file) {
    const auto where = base::final_path_of(file);
    std::lock_guard lock(recorded_mutex_);
    asked.push_back(where ? base::os_to_utf8_lossy(where->lexically_relative(same->parent_path()).native()) : "");
    return true;
  };
  std::map<std::string, bool> file_recorded;
  recorder_->each = [&](const bundle::PayloadFile& f, const RecordSubject& subject,
                        const std::function<void(std::string_view)>& log) {
    std::lock_guard lock(recorded_mutex_);
    file_recorded[f.path] = subject.file_recorded;
    if (subject.file_recorded) log("recorded " + f.path);
  };
  PlacementTarget target(held(root_ / "install"), hooks_);
  auto in_place = target.check_installed(manifest, {});
  ASSERT_TRUE(in_place) << in_place.error();
  EXPECT_EQ(in_place->files, 2u);
  EXPECT_EQ(in_place->bytes, 8u);
  fs::remove(root_ / "payload" / "same.dll");
  fs::remove(root_ / "payload" / "kept.txt");
  for (const auto& f : manifest) ASSERT_TRUE(target.copy_from_directory(root_ / "payload", f)) << f.path;
  // Missing, and so made ahead, yet never placed: not left behind empty.
  const auto never = payload_file("never.txt", "never placed");
  PlacementTarget unplaced(held(root_ / "install"), hooks_);
  ASSERT_TRUE(unplaced.check_installed({never}, {}));
  for (int i = 0; i < 1000 && !fs::exists(root_ / "install" / "never.txt"); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(fs::exists(root_ / "install" / "never.txt"));
  ASSERT_TRUE(target.finish());
  ASSERT_TRUE(unplaced.finish());
  EXPECT_FALSE(fs::exists(root_ / "install" / "never.txt"));
  // What the records of the files in place log follows, also together.
  const std::vector<std::vector<std::string>> together = {
      {"unchanged program file skipped: path=same.dll", "unchanged program file skipped: path=kept.txt"},
      {"recorded same.dll", "recorded kept.txt"}};
  EXPECT_EQ(batches, together);
  EXPECT_TRUE(log_.empty());
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"kept.txt", "same.dll"}));
  EXPECT_EQ(file_recorded, (std::map<std::string, bool>{{"same.dll", true},
                                                        {"bin/changed.dll", false},
                                                        {"resized.dat", false},
                                                        {"added.txt", false},
                                                        {"kept.txt", true}}));
  for (const auto& [path, content] : files) EXPECT_EQ(read_all(root_ / "install" / base::utf8_to_os(path)), content);
  // Written above after it was checked: the second time it is unchanged.
  ASSERT_TRUE(target.copy_from_directory(root_ / "payload", manifest[1]));
  EXPECT_EQ(log_.back(), "unchanged program file skipped: path=bin/changed.dll");
}

// A cancel or a failing progress sink stops the check of the installed files
// with its own text and kind.
TEST_F(PlacementTest, TheCheckOfInstalledFilesStopsOnACancelOrAFailingSink) {
  ASSERT_EQ(place({{"velmor.exe", "MZ client"}}), "ok");
  const std::vector<bundle::PayloadFile> manifest = {payload_file("velmor.exe", "MZ client")};
  {
    PlacementTarget target(held(root_ / "install"), hooks_);
    auto failed = target.check_installed(manifest, [](std::uint64_t) { return base::fail("sink gone"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "sink gone");
  }
  cancelled_ = true;
  PlacementTarget target(held(root_ / "install"), hooks_);
  auto cancelled = target.check_installed(manifest, {});
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error(), kInstallCancelledText);
}

TEST_F(PlacementTest, ADirectoryInTheWayFailsTheWrite) {
  fs::create_directories(root_ / "install" / "velmor.exe");
  const auto error = place({{"velmor.exe", "MZ client"}});
  EXPECT_TRUE(error.starts_with("write " + base::os_to_utf8_lossy((root_ / "install" / "velmor.exe").native()) + ": "))
      << error;
  EXPECT_TRUE(error.ends_with(")")) << error;  // the system's text with its code
}

// A directory that cannot be made reports the system's own error and code.
TEST_F(PlacementTest, ADirectoryThatCannotBeMadeReportsTheSystemError) {
  write_text(root_ / "install" / "data", "a file where a directory must go");
  const auto error = place({{"data/levels/a.bin", "x"}});
  const auto prefix =
      "create directory " + base::os_to_utf8_lossy((root_ / "install" / "data" / "levels").native()) + ": ";
  EXPECT_TRUE(error.starts_with(prefix)) << error;
#ifdef _WIN32
  EXPECT_TRUE(error.ends_with("(os error " + std::to_string(ERROR_ALREADY_EXISTS) + ")")) << error;
#else
  EXPECT_TRUE(error.ends_with("(os error " + std::to_string(EEXIST) + ")")) << error;
#endif
}

TEST_F(PlacementTest, CopyChecksTheDigest) {
  write_text(root_ / "payload" / "velmor.exe", "MZ client");
  PlacementTarget target(held(root_ / "install"), hooks_);
  EXPECT_EQ(target.copy_from_directory(root_ / "payload", payload_file("velmor.exe", "MZ other")).error(),
            "payload hash mismatch: velmor.exe");
}

#ifndef _WIN32
// A write the file system refuses (here the file size limit, as a full disk
// would) fails the placement, naming the file.
TEST_F(PlacementTest, AFailedWriteNamesTheFile) {
  const std::string content(64 * 1024, 'x');
  write_text(root_ / "payload" / "big.bin", content);
  auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limited = before;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  PlacementTarget target(held(root_ / "install"), hooks_);
  const auto placed = target.copy_from_directory(root_ / "payload", payload_file("big.bin", content));
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous_handler);
  ASSERT_FALSE(placed);
  EXPECT_TRUE(placed.error().starts_with("write " + base::os_to_utf8_lossy((root_ / "install" / "big.bin").native())))
      << placed.error();
}
#endif

TEST_F(PlacementTest, RemovesObsoleteFilesAndTheirEmptiedDirectories) {
  ASSERT_EQ(place({{"velmor.exe", "a"},
                   {"old/deep/gone.dll", "b"},
                   {"shared/gone.txt", "c"},
                   {"shared/kept.txt", "d"},
                   {"Case.DAT", "e"},
                   {"ſetup.dll", "g"}}),
            "ok");
  InstallReceipt previous;
  previous.manifest.files = {payload_file("velmor.exe", "a"),      payload_file("old/deep/gone.dll", "b"),
                             payload_file("shared/gone.txt", "c"), payload_file("shared/kept.txt", "d"),
                             payload_file("case.dat", "e"),        payload_file("never/there.txt", "f"),
                             payload_file("ſetup.dll", "g")};
  bundle::PayloadManifest next;
  next.files = {payload_file("velmor.exe", "a"), payload_file("shared/kept.txt", "d"), payload_file("CASE.dat", "e"),
                payload_file("setup.dll", "g")};
  remove_obsolete_files(held(root_ / "install"), next, previous, hooks_.log);
  EXPECT_TRUE(fs::exists(root_ / "install" / "velmor.exe"));
  EXPECT_TRUE(fs::exists(root_ / "install" / "Case.DAT"));  // kept by its path key
  // On NTFS the new setup.dll was written into the old name's file.
  EXPECT_TRUE(fs::exists(root_ / "install" / base::utf8_to_os("ſetup.dll")));
  EXPECT_FALSE(fs::exists(root_ / "install" / "old"));
  EXPECT_FALSE(fs::exists(root_ / "install" / "shared" / "gone.txt"));
  EXPECT_TRUE(fs::exists(root_ / "install" / "shared" / "kept.txt"));
  EXPECT_TRUE(fs::exists(root_ / "install"));
  EXPECT_TRUE(log_.empty());
}

// Links planted inside the installation directory (its rights may let users
// change it) never carry a write, a new directory or a removal outside it.
TEST_F(PlacementTest, LinksInsideTheInstallationAreNeverFollowed) {
  const auto install = root_ / "install";
  const auto outside = root_ / "outside";
  write_text(outside / "victim.dll", "not ours");
  // Only links that really lead outside show anything (Wine makes neither
  // junctions nor symbolic links that lead anywhere).
  const bool directory_link =
      test_support::make_junction(install / "bin", outside) && fs::exists(install / "bin" / "victim.dll");
  const bool file_link = test_support::make_file_symlink(install / "velmor.exe", outside / "victim.dll") &&
                         read_all(install / "velmor.exe") == "not ours";
  if (!directory_link && !file_link) GTEST_SKIP() << "no link that leads anywhere can be made here";

  if (directory_link) {
    const std::tuple<std::string, fs::path> writes[] = {
        {"bin/victim.dll", install / "bin"},    // the file's directory is a link
        {"bin/new/deep.dll", install / "bin"},  // a directory would be made through it
    };
    for (const auto& [path, link] : writes) {
      EXPECT_EQ(place({{path, "replaced"}}), "reparse points are not allowed: " + base::shown_path(link)) << path;
    }
  }
  if (file_link) {
    EXPECT_EQ(place({{"velmor.exe", "replaced"}}),
              "reparse points are not allowed: " + base::shown_path(install / "velmor.exe"));
  }
  EXPECT_EQ(read_all(outside / "victim.dll"), "not ours");
  EXPECT_FALSE(fs::exists(outside / "new"));

  // Behind a link even the manifest's very content is not in place, nor
  // recorded there.
  int recorded_in_place = 0;
  recorder_->in_place = [&](std::intptr_t) { return ++recorded_in_place > 0; };
  PlacementTarget target(held(install), hooks_);
  const auto found =
      target.check_installed({payload_file("bin/victim.dll", "not ours"), payload_file("velmor.exe", "not ours")}, {});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->files, 0u);
  EXPECT_EQ(recorded_in_place, 0);

  InstallReceipt previous;
  previous.manifest.files = {payload_file("bin/victim.dll", "not ours"), payload_file("velmor.exe", "x")};
  remove_obsolete_files(held(install), {}, previous, hooks_.log);
  EXPECT_EQ(read_all(outside / "victim.dll"), "not ours");
  EXPECT_TRUE(fs::exists(outside));
}

#ifndef _WIN32
// The running installer is found by its file identity however its path is
// spelled, and moved aside instead of waited for. (Under Wine a second name
// of a file under another drive letter has another volume; the letter-case
// test of the running installer covers Windows.)
TEST_F(PlacementTest, RunningInstallerIsRecognisedByIdentity) {
  const auto self = base::current_executable_path();
  ASSERT_FALSE(self.empty());
  const auto link_name = root_ / "install" / "alias.exe";
  if (!test_support::make_hard_link(link_name, self)) GTEST_SKIP() << "cannot link the test binary here";
  PlacementTarget target(held(root_ / "install"), hooks_);
  const auto file = payload_file("alias.exe", "the new installer");
  auto destination = target.prepare(file);
  // A second name of the running file: it is the running image and moves aside.
  ASSERT_TRUE(destination) << destination.error();
  auto aside = link_name;
  aside += base::utf8_to_os("." + std::to_string(base::current_process_id()) + ".old");
  EXPECT_TRUE(fs::exists(aside));
}
#endif

#ifndef _WIN32
TEST_F(PlacementTest, LinksAtObsoletePathsAreLeftAlone) {
  write_text(root_ / "elsewhere.txt", "not ours");
  fs::create_directories(root_ / "install");
  fs::create_symlink(root_ / "elsewhere.txt", root_ / "install" / "link.txt");
  InstallReceipt previous;
  previous.manifest.files = {payload_file("link.txt", "x")};
  remove_obsolete_files(held(root_ / "install"), {}, previous, hooks_.log);
  EXPECT_TRUE(fs::is_symlink(root_ / "install" / "link.txt"));
  EXPECT_EQ(read_all(root_ / "elsewhere.txt"), "not ours");
}
#endif

}  // namespace
}  // namespace velmor::platform
