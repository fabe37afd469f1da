/*
 * Runs the uninstaller's logic against a small installation built in a temporary directory, with a
 * fake in place of what reaches beyond that directory. The fixture writes the files, the state
 * files and a receipt; a test then adds user files, links, markers or failures, calls uninstall()
 * and compares the disk, the recorded calls and the log. Paths exist twice: as Windows text such
 * as D:\velmor in requests and messages, and as folders D/velmor on disk, with drive() leading
 * from one to the other.
 */
#include "installer-platform/uninstall.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "installer-base/os_string.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;

// Volumes "C:\", "D:\" and "E:\" as folders of a temporary directory; every
// effect beyond the held installation directory recorded in `calls`.
class FakeEffects final : public UninstallEffects {
 public:
  // Takes the folder that holds the drive folders C, D and E.
  explicit FakeEffects(fs::path drives) : drives_(std::move(drives)) {}

  std::vector<std::string> lines, calls;
  std::chrono::milliseconds slept{0};
  std::vector<std::string> entry_failures;
  // How often the uninstaller's removal fails before it succeeds.
  int uninstaller_failures = 0;
  // Runs when the log names a directory just found to carry the marker.
  std::function<void()> after_marker_check;

  void log(std::string_view line) override {
    lines.emplace_back(line);
    // The hook runs inside the log call, so what it changes happens after the marker was checked
    // and before the removal goes on.
    if (line.starts_with("game directory carries this installation's marker") && after_marker_check) {
      after_marker_check();
    }
  }
  // Adds the pause up instead of waiting, so retries that would last ten seconds finish at once
  // and their length can still be checked.
  void sleep(std::chrono::milliseconds pause) override { slept += pause; }
  void progress(unsigned) override {}
  base::Result<std::vector<std::string>> stop_processes() override {
    calls.emplace_back("stop");
    // Reports a process that could not be stopped. The tests that expect success get this too, so
    // such a report is logged and does not fail the run.
    return std::vector<std::string>{"velmor.exe (pid 7): cannot be opened for forced shutdown"};
  }
  std::vector<std::string> remove_entries() override {
    calls.emplace_back("entries");
    return entry_failures;
  }
  base::Status remove_uninstall_key() override {
    calls.emplace_back("key");
    return {};
  }
  base::Result<bool> remove_uninstaller(const base::HeldDirectory& root, std::string_view relative) override {
    calls.emplace_back("uninstaller");
    // Counts down on each attempt: with 2, the first two attempts fail and the third removes the
    // file. Each attempt is recorded in calls, the failed ones included.
    if (uninstaller_failures > 0) {
      --uninstaller_failures;
      return base::fail("being used by another process (os error 32)");
    }
    return root.remove_file(relative);
  }
  base::Result<std::optional<base::HeldDirectory>> open_volume(std::string_view root) override {
    calls.push_back("volume " + std::string(root));
    // Only the drive letter is used: "E:\" opens the folder E. The call is recorded first, so a
    // test can prove that a drive was not opened.
    return base::HeldDirectory::open_existing(drives_ / std::string(1, root.front()));
  }
  ProtectedPlaces protected_places() override {
    // The places a game directory may neither lie in nor hold, followed by the installation
    // directory itself.
    return {{"C:\\Windows", "C:\\Program Files", "C:\\ProgramData", "C:\\Users"}, "D:\\velmor"};
  }

  bool logged(std::string_view line) const { return std::ranges::find(lines, line) != lines.end(); }

 private:
  fs::path drives_;
};

class Uninstall : public ::testing::Test {
 protected:
  // Builds the installation before opening it, and writes the receipt last from the same manifest,
  // so receipt and files agree when a test starts.
  Uninstall() {
    for (const auto* drive : {"C", "D", "E"}) fs::create_directories(temp_.path() / drive);
    bundle::PayloadManifest m;
    m.schema_version = 1;
    m.product_id = installer_.product_id;
    m.version = "6.0.2";
    m.architecture = "x64";
    m.entry_executable = "velmor.exe";
    m.receipt_file_name = installer_.receipt_file_name;
    // The hashes do not match the content "x" written below, and the files are removed all the
    // same: the listed path decides.
    m.files = {{"velmor.exe", 1, std::string(64, 'a')},
               {"bin/数据.dll", 1, std::string(64, 'b')},
               {"bin/plugins/p.dll", 1, std::string(64, 'c')},
               {"Uninstall.exe", 1, std::string(64, 'd')}};
    for (const auto& f : m.files) write_text(install_ / base::utf8_to_os(f.path), "x");
    for (const auto* state : {"state.channel.dat", "state.install.json", "state.seo.dat"}) {
      write_text(install_ / state, "s");
    }
    // Not listed in the manifest: a generated file in a nested directory, which the uninstall has
    // to remove as well.
    write_text(install_ / "logs" / "today" / "client.log", "log");
    root_ = std::move(*base::HeldDirectory::open_existing(install_).value());
    const ReceiptRegistration registration{"0", "维尔莫", installer_.uninstall_registry_key};
    // The receipt records D:\velmor and not the temporary path, matching the location the request
    // gives.
    auto receipt = make_receipt(base::utf8_to_os(std::string(kInstallText)), m, registration).value();
    write_text(install_ / installer_.receipt_file_name, serialize_receipt(receipt));
  }

  // Can be called several times in one test: each call works on the same held directory and on
  // what the previous one left. Only the deletion of game files varies; the registered game
  // directory is the same each time.
  base::Status uninstall(bool delete_game_files = false) {
    const UninstallRequest request{std::string(kInstallText), "D:\\KelanoDownload", delete_game_files};
    return run_uninstall(request, *root_, installer_, effects_);
  }

  // Turns E:\Games\KelanoDownload into the folder E/Games/KelanoDownload below the temporary
  // directory.
  fs::path drive(std::string_view path) const {
    fs::path out = temp_.path() / std::string(1, path.front());
    for (auto part : windows_components(path)) out /= base::utf8_to_os(part);
    return out;
  }
  // Skips the three characters of the drive root and drops empty parts, so "C:\" gives no parts
  // and drive() then returns the drive folder itself. A ".." is passed on as a part like others.
  static std::vector<std::string> windows_components(std::string_view path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path.substr(3)) {
      if (c == '\\') {
        if (!current.empty()) parts.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
  }
  // Makes a game directory: a marker naming the installation it belongs to, and a game.pak whose
  // presence later shows whether the directory was removed. Backslashes are doubled because the
  // location goes into JSON. Another location makes it some other installation's directory.
  void mark(const fs::path& directory, std::string_view location = kInstallText) {
    std::string escaped;
    for (char c : location) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    write_text(directory / installer_.storage_marker_file_name,
               R"({"productId":"velmor","installLocation":")" + escaped + R"("})");
    write_text(directory / "game.pak", "game");
  }
  // Writes the list of game directories the uninstall reads, in the order given; the tests rely on
  // that order.
  void list(const std::vector<std::string>& directories) {
    std::string body = R"({"directories":[)";
    for (std::size_t i = 0; i < directories.size(); ++i) {
      std::string escaped;
      for (char c : directories[i]) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
      body += (i ? "," : "") + ("\"" + escaped + "\"");
    }
    write_text(install_ / installer_.uninstall_data_manifest_file_name, body + "]}");
  }

  static constexpr std::string_view kInstallText = "D:\\velmor";
  test_support::TempDirectory temp_{"uninstall"};
  const presentation::InstallerConfiguration installer_ = presentation::load_active_configuration().value().installer;
  const fs::path install_ = temp_.path() / "D" / "velmor";
  // Optional because it can be opened only after the constructor has made the directory, and
  // because one test releases it midway.
  std::optional<base::HeldDirectory> root_;
  // Needs the path of temp_, so it has to be declared after it.
  FakeEffects effects_{temp_.path()};
};

// Everything listed, generated or owned goes, the receipt and the key last;
// the user's own file and folder stay and are named.
TEST_F(Uninstall, RemovesWhatIsListedAndKeepsTheUsersFiles) {
  write_text(install_ / "notes.txt", "mine");
  write_text(install_ / "bin" / "mine" / "save.dat", "mine");
  write_text(install_ / receipt_pending_path(base::utf8_to_os(installer_.receipt_file_name)), "p");
  write_text(install_ / "state.install.json.pending", "p");
  // Images moved aside while they ran; a name that only looks alike stays.
  write_text(install_ / "Uninstall.exe.4242.old", "old");
  // Matches a listed name in another case with a number before the ending; velmor.exe.x.old below
  // has a letter in that place and so belongs to the user.
  write_text(install_ / "VELMOR.EXE.7.OLD", "old");
  write_text(install_ / "velmor.exe.x.old", "mine");
  ASSERT_TRUE(uninstall());
  // The order matters: processes are stopped before files go, and the key goes last so that a
  // failed run can be started again from it.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"stop", "entries", "uninstaller", "key"}));
  std::vector<std::string> left;
  // Walks the whole directory, so an unexpected leftover fails the comparison as much as a missing
  // user file does.
  for (const auto& e : fs::recursive_directory_iterator(install_)) {
    auto relative = base::os_to_utf8_lossy(fs::relative(e.path(), install_).native());
    std::ranges::replace(relative, '\\', '/');
    left.push_back(std::move(relative));
  }
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"bin", "bin/mine", "bin/mine/save.dat", "notes.txt", "velmor.exe.x.old"}));
  EXPECT_TRUE(effects_.logged("uninstall kept what is not the installation's: D:\\velmor\\bin\\mine\\save.dat"));
  EXPECT_TRUE(effects_.logged("uninstall kept what is not the installation's: D:\\velmor\\notes.txt"));
  EXPECT_TRUE(
      effects_.logged("stopping running client processes: velmor.exe (pid 7): cannot be opened for forced shutdown"));
  EXPECT_EQ(effects_.lines.back(), "uninstall completed");
  // Nothing asked: no game directory is looked at.
  EXPECT_EQ(std::ranges::count_if(effects_.calls, [](auto& c) { return c.starts_with("volume"); }), 0);
}

// A link put where a listed file or directory was goes nowhere: what it
// points to stays, and the link is left and logged.
TEST_F(Uninstall, LinksInPlaceOfListedFilesAndDirectoriesAreNotFollowed) {
  // The link target holds files under the same names as the listed ones, so following a link would
  // delete them and show up below.
  const fs::path outside = temp_.path() / "C" / "Windows";
  write_text(outside / "velmor.exe", "system");
  write_text(outside / "plugins" / "p.dll", "system");
  write_text(outside / "数据.dll", "system");
  fs::remove(install_ / "velmor.exe");
  fs::remove_all(install_ / "bin");
  if (!test_support::make_file_symlink(install_ / "velmor.exe", outside / "velmor.exe") ||
      !test_support::make_junction(install_ / "bin", outside)) {
    GTEST_SKIP() << "links cannot be made here";
  }
  // Links left in place do not fail the run.
  ASSERT_TRUE(uninstall());
  EXPECT_EQ(read_all(outside / "velmor.exe"), "system");
  EXPECT_EQ(read_all(outside / "plugins" / "p.dll"), "system");
  EXPECT_EQ(read_all(outside / "数据.dll"), "system");
  EXPECT_TRUE(fs::is_symlink(install_ / "velmor.exe"));
  // The file link, the two files and two directories below the directory link.
  EXPECT_EQ(std::ranges::count_if(effects_.lines, [](auto& l) { return l.starts_with("uninstall left in place: "); }),
            5);
}

// A file that stays in use past the placement's retries fails the run and
// keeps the receipt and the key; the next run finishes.
TEST_F(Uninstall, AFileThatCannotGoFailsAndARerunFinishes) {
  list({"E:\\Games"});
  // More failures than the retries use up, so the uninstaller's file stays.
  effects_.uninstaller_failures = 1000;
  const auto failed = uninstall();
  ASSERT_FALSE(failed);
  EXPECT_EQ(
      failed.error(),
      "uninstall could not remove 1 item(s): D:\\velmor\\Uninstall.exe: being used by another process (os error 32)");
  // The sum of the recorded pauses: the retries go on for at least 10 and less than 12 seconds.
  EXPECT_GE(effects_.slept, std::chrono::seconds(10));
  EXPECT_LT(effects_.slept, std::chrono::seconds(12));
  EXPECT_TRUE(fs::exists(install_ / installer_.receipt_file_name));
  // The rerun still finds the game directories the list names.
  EXPECT_TRUE(fs::exists(install_ / installer_.uninstall_data_manifest_file_name));
  EXPECT_EQ(std::ranges::count(effects_.calls, "key"), 0);
  // One file in use does not hold up the others: they are already gone when the run fails.
  EXPECT_FALSE(fs::exists(install_ / "velmor.exe"));

  effects_.uninstaller_failures = 2;
  effects_.calls.clear();
  // The receipt still lists files the first run removed. Finding them absent is no failure,
  // otherwise no rerun could finish.
  ASSERT_TRUE(uninstall());
  EXPECT_FALSE(fs::exists(install_ / installer_.receipt_file_name));
  EXPECT_FALSE(fs::exists(install_ / "Uninstall.exe"));
  EXPECT_EQ(std::ranges::count(effects_.calls, "key"), 1);
  // Once the receipt is gone, a third run only removes the registration.
  effects_.calls.clear();
  ASSERT_TRUE(uninstall());
  // Without a receipt the uninstaller's file is not tried again, and the run still succeeds.
  EXPECT_EQ(effects_.calls, (std::vector<std::string>{"stop", "entries", "key"}));
  EXPECT_TRUE(effects_.logged("uninstall found no install receipt: nothing listed is left to remove"));
}

// A registry or shortcut entry that stays is a failure too, and keeps the
// receipt for the rerun.
TEST_F(Uninstall, AnEntryThatStaysFailsTheRun) {
  effects_.entry_failures = {"C:\\Users\\Public\\Desktop\\维尔莫.lnk: access denied (os error 5)"};
  EXPECT_EQ(uninstall().error(),
            "uninstall could not remove 1 item(s): C:\\Users\\Public\\Desktop\\维尔莫.lnk: access denied (os error 5)");
  EXPECT_TRUE(fs::exists(install_ / installer_.receipt_file_name));
  // Entries are dealt with before the uninstaller's file, so their failure also keeps the program
  // needed for the rerun.
  EXPECT_TRUE(fs::exists(install_ / "Uninstall.exe"));
}

TEST_F(Uninstall, ABrokenReceiptRemovesNothing) {
  // Valid JSON, but without the fields of a receipt.
  write_text(install_ / installer_.receipt_file_name, "{}");
  const auto failed = uninstall();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("install receipt D:\\velmor\\" + installer_.receipt_file_name + ": "))
      << failed.error();
  EXPECT_TRUE(fs::exists(install_ / "velmor.exe"));
  // Logs need no listing to be removed, yet they stay too: the receipt is read before anything is
  // deleted.
  EXPECT_TRUE(fs::exists(install_ / "logs" / "today" / "client.log"));
}

// The list is the user's: only directories that are no protected place,
// are reached without a link and carry this installation's marker go.
TEST_F(Uninstall, GameDirectoriesGoOnlyWhenMarkedAndSafe) {
  // One listed directory: whether it gets this installation's marker, whether it has to go, and
  // the log line expected for it. The refused places carry a valid marker, so it is the place that
  // protects them and not a missing marker.
  struct Case {
    std::string listed;
    bool marked;
    bool removed;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"E:\\Games\\KelanoDownload", true, true, "game directory removed: E:\\Games\\KelanoDownload"},
      {"E:\\Unmarked", false, false, "game directory left alone: E:\\Unmarked: it carries no storage marker"},
      {"C:\\", true, false, "game directory left alone: C:\\: it is a drive root"},
      {"C:\\Users\\me", true, false, "game directory left alone: C:\\Users\\me: it lies in or holds C:\\Users"},
      {"C:\\Windows\\System32", true, false,
       "game directory left alone: C:\\Windows\\System32: it lies in or holds C:\\Windows"},
      {"D:\\", true, false, "game directory left alone: D:\\: it is a drive root"},
      {"E:\\Dots\\..\\Kept", true, false,
       "game directory left alone: E:\\Dots\\..\\Kept: it is not an unambiguous absolute path"},
      {"E:\\Missing", false, false, "game directory not found: E:\\Missing"},
  };
  std::vector<std::string> listed;
  for (const auto& c : cases) {
    listed.push_back(c.listed);
    if (c.marked)
      mark(drive(c.listed));
    else if (!c.listed.ends_with("Missing"))
      write_text(drive(c.listed) / "game.pak", "game");
  }
  // Another installation's marker, and the registered game directory's.
  mark(drive("E:\\Other"), "E:\\velmor");
  listed.push_back("E:\\Other");
  // Not in the list: this directory comes from the request and has to go as well.
  mark(drive("D:\\KelanoDownload"));
  list(listed);
  ASSERT_TRUE(uninstall(true));
  for (const auto& c : cases) {
    if (c.listed.ends_with("Missing")) continue;
    // Looks for game.pak rather than the directory, since a drive folder exists in either case.
    EXPECT_EQ(fs::exists(drive(c.listed) / "game.pak"), !c.removed) << c.listed;
    EXPECT_TRUE(effects_.logged(c.line)) << c.line;
  }
  EXPECT_TRUE(fs::exists(drive("E:\\Other") / "game.pak"));
  EXPECT_TRUE(effects_.logged("game directory left alone: E:\\Other: its storage marker is another installation's"));
  EXPECT_FALSE(fs::exists(drive("D:\\KelanoDownload")));
  EXPECT_FALSE(fs::exists(install_ / installer_.uninstall_data_manifest_file_name));
  // No refused place was ever opened.
  EXPECT_EQ(std::ranges::count(effects_.calls, "volume C:\\"), 0);
}

// A marked directory reached through a link, and one swapped for a link
// between its check and its removal: what the links point to stays.
TEST_F(Uninstall, GameDirectoriesBehindOrSwappedForLinksStay) {
  const fs::path elsewhere = temp_.path() / "C" / "Precious";
  // A valid marker of this installation, so the link check is the one thing that keeps this
  // directory.
  mark(elsewhere);
  if (!test_support::make_junction(drive("E:\\Link"), elsewhere)) GTEST_SKIP() << "links cannot be made here";
  fs::create_directories(drive("E:\\Through"));
  // The link is in the middle of the listed path, and the last part, Precious, is a real directory
  // behind it.
  ASSERT_TRUE(test_support::make_junction(drive("E:\\Through\\Hop"), temp_.path() / "C"));
  mark(drive("D:\\KelanoDownload"));
  // Swaps the registered directory once its marker has been accepted. The removal has to go on
  // with the directory it checked and not look the path up again.
  effects_.after_marker_check = [&] {
    fs::rename(drive("D:\\KelanoDownload"), drive("D:\\Moved"));
    ASSERT_TRUE(test_support::make_junction(drive("D:\\KelanoDownload"), elsewhere));
  };
  list({"E:\\Link", "E:\\Through\\Hop\\Precious"});
  ASSERT_TRUE(uninstall(true));
  EXPECT_EQ(read_all(elsewhere / "game.pak"), "game");
  EXPECT_TRUE(fs::exists(elsewhere / installer_.storage_marker_file_name));
  EXPECT_TRUE(effects_.logged("game directory left alone: E:\\Link: it is reached through a link"));
  EXPECT_TRUE(effects_.logged("game directory left alone: E:\\Through\\Hop\\Precious: it is reached through a link"));
}

// An unreadable list costs nothing: the registered directory still goes.
TEST_F(Uninstall, AnUnreadableListIsIgnoredAndLogged) {
  // A string where an array is expected, so the list as a whole is ignored.
  write_text(install_ / installer_.uninstall_data_manifest_file_name, R"({"directories":"E:\\"})");
  mark(drive("D:\\KelanoDownload"));
  ASSERT_TRUE(uninstall(true));
  EXPECT_FALSE(fs::exists(drive("D:\\KelanoDownload")));
  EXPECT_EQ(std::ranges::count_if(effects_.lines,
                                  [](auto& l) {
                                    return l.starts_with(
                                        "uninstall data list D:\\velmor\\uninstall-data-directories.json ignored: ");
                                  }),
            1);
}

// The window offers the game files once the rest is gone: the uninstall
// keeps them and says which, and their removal afterwards checks each
// again.
TEST_F(Uninstall, GameDirectoriesKeptAndRemovedAfterwards) {
  mark(drive("E:\\Games"));
  write_text(drive("E:\\Plain") / "game.pak", "game");
  mark(drive("D:\\KelanoDownload"));
  list({"E:\\Games", "E:\\Plain", "C:\\"});
  std::vector<std::string> kept;
  const UninstallRequest request{std::string(kInstallText), "D:\\KelanoDownload", false};
  // With the last argument the directories are collected instead of deleted.
  ASSERT_TRUE(run_uninstall(request, *root_, installer_, effects_, &kept));
  // In the order of the list, with the registered directory last. Nothing is filtered yet: the
  // unmarked one and the drive root are still in it.
  EXPECT_EQ(kept, (std::vector<std::string>{"E:\\Games", "E:\\Plain", "C:\\", "D:\\KelanoDownload"}));
  EXPECT_TRUE(fs::exists(drive("E:\\Games") / "game.pak"));
  // The list is gone with the installation, so the collected names are what the later removal has
  // to work from.
  EXPECT_FALSE(fs::exists(install_ / installer_.uninstall_data_manifest_file_name));
  // Lets go of the installation directory first: the later removal does not need it.
  root_.reset();
  ASSERT_TRUE(remove_game_directories(kept, request, installer_, effects_));
  EXPECT_FALSE(fs::exists(drive("E:\\Games")));
  EXPECT_FALSE(fs::exists(drive("D:\\KelanoDownload")));
  // Refused by the check made now, as the drive root is, and neither refusal fails the call.
  EXPECT_TRUE(fs::exists(drive("E:\\Plain") / "game.pak"));
  EXPECT_TRUE(effects_.logged("game directory left alone: C:\\: it is a drive root"));
}

}  // namespace
}  // namespace velmor::platform
