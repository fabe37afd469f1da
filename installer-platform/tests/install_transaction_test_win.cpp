// Whole installations under Windows (or Wine): payloads packed the way a
// release engineer packs them, installed into real directories, with the
// registry and the shell links read back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "fixture_client_win.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/utf.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/payload_writers.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-platform/known_folders.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/registry.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;
using test_support::write_text;
using Files = std::map<std::string, std::string>;

// Missing values come back as the text "<missing>", so a test can assert absence with the same
// string comparison it uses for a value. The key is passed as UTF-8 and has to convert cleanly,
// because value() is called on the result.
std::string registry_string(const std::string& key, const wchar_t* name) {
  const auto text = test_support::registry_text(base::to_wide(key).value(), name);
  return text ? base::from_wide_lossy(*text) : "<missing>";
}

// Every regular file below `root` except the installer's own state files.
Files tree(const fs::path& root) {
  Files out;
  // The iterator would throw on a missing root; an empty map lets tests compare a directory that
  // was not created.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // The generic form uses forward slashes, so the keys compare equal to payload names such as
    // "data/levels/a.bin".
    auto rel = base::os_to_utf8_lossy(fs::relative(e.path(), root).generic_wstring());
    // The prefixes are matched against the whole relative path, so this drops entries at the root:
    // "state.channel.dat" is skipped, while "data/state.x" would be kept.
    if (rel.starts_with("state.") || rel.starts_with(".velmor-install-receipt")) continue;
    out[rel] = read_all(e.path());
  }
  return out;
}

// Each test gets its own temporary directory, but the uninstall key and the shell links are
// machine-wide. The tests therefore need rights to write there and must not run at the same time
// as one another. The usual path is pack() to build a request, run() to install it, then checks on
// the recorded events, the log, the file tree and the registry.
class InstallTransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configuration_ = presentation::load_active_configuration().value();
    key_ = configuration_.installer.uninstall_registry_key;
    // A key left by an aborted run would break the tests that expect "<missing>". The result is
    // ignored because the key is normally absent.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, base::to_wide(key_).value().c_str());
    install_ = root_ / L"安装 目录";
    // The event is stored before the hook runs, so it is on record even when the hook returns a
    // failure. The hook is looked up at each call, which lets a test set on_progress_ after SetUp.
    sinks_.progress = [this](const InstallProgress& p) {
      events_.push_back(p);
      return on_progress_ ? on_progress_(p) : base::Status{};
    };
    sinks_.log = [this](std::string_view line) { log_.emplace_back(line); };
    sinks_.cancel = std::make_shared<std::atomic<bool>>(false);
    // The requested duration is ignored, so a wait that adds up the time it asked for gets through
    // its seconds much faster than the clock.
    sinks_.sleep = [](std::chrono::milliseconds) { Sleep(1); };
  }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, base::to_wide(key_).value().c_str()); }

  // Packs `files` as a full installer (or update package) and returns the
  // request that installs it.
  InstallRequest pack(const Files& files, PayloadSource::Kind kind = PayloadSource::Kind::Bundle,
                      const std::string& version = "6.0.2") {
    // The counter keeps repeated packs in one test apart: the second call fills payload-2 and, for
    // a bundle, writes Setup-2.exe.
    const auto payload = root_ / ("payload-" + std::to_string(++packs_));
    fs::create_directories(payload);
    for (const auto& [path, content] : files) write_text(payload / base::utf8_to_os(path), content);
    pack::ManifestFields fields;
    fields.version = version;
    auto scanned = pack::scan_payload_directory(payload, fields.receipt_file_name);
    // EXPECT is used because the ASSERT macros return without a value, which does not compile in a
    // function returning a request.
    EXPECT_TRUE(scanned) << scanned.error();
    auto manifest = pack::build_manifest(*scanned, fields);
    EXPECT_TRUE(manifest) << manifest.error();
    InstallRequest r;
    r.source.kind = kind;
    // For the Directory kind the unpacked payload is itself the source; the other two kinds
    // replace this path with the file they write.
    r.source.path = payload;
    const pack::CompressionOptions compression{3, 1};
    if (kind == PayloadSource::Kind::Bundle) {
      r.source.path = root_ / ("Setup-" + std::to_string(packs_) + ".exe");
      auto s = pack::write_bundle(testing::fixture_client(), r.source.path, compression, [&](pack::ZstdWriter& z) {
        return pack::write_payload_archive(*scanned, *manifest, std::nullopt, z);
      });
      EXPECT_TRUE(s) << s.error();
    } else if (kind == PayloadSource::Kind::UpdatePackage) {
      r.source.path = root_ / ("update-" + std::to_string(packs_) + ".tar.zst");
      auto s = pack::write_compressed_file(r.source.path, compression, [&](pack::ZstdWriter& z) {
        return pack::write_update_package(*scanned, *manifest, z);
      });
      EXPECT_TRUE(s) << s.error();
    }
    // The manifest is the one computed at packing time, so a source changed later no longer agrees
    // with the request.
    r.manifest = manifest->manifest;
    r.install_directory = install_;
    r.configuration = configuration_;
    return r;
  }

  // Returns the error text instead of a flag, so a failed comparison prints the reason. Events and
  // log are cleared first, so each run is judged alone; the hook, the cancel flag and the sleep
  // function carry over. The full error stays in error_ for checks on phase and kind, and a
  // success empties it.
  std::string run(const InstallRequest& r) {
    events_.clear();
    log_.clear();
    auto s = install(r, sinks_);
    error_ = s ? std::nullopt : std::optional(s.error());
    return s ? "ok" : s.error().text;
  }

  bool logged(std::string_view prefix) const {
    for (const auto& l : log_) {
      if (l.starts_with(prefix)) return true;
    }
    return false;
  }
  std::size_t count_logged(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& l : log_) n += l.starts_with(prefix) ? 1 : 0;
    return n;
  }
  std::string all_log() const {
    std::string out;
    for (const auto& l : log_) out += l + "\n";
    return out;
  }

  // Must stay ahead of root_, which refers to the path held inside it; members are initialised in
  // declaration order.
  test_support::TempDirectory temp_{"install"};
  const fs::path& root_ = temp_.path();
  fs::path install_;
  presentation::ApplicationConfiguration configuration_;
  std::string key_;
  InstallSinks sinks_;
  std::vector<InstallProgress> events_;
  std::optional<InstallError> error_;
  // Empty by default, which lets the installation continue. Whatever status it returns is handed
  // back to install().
  std::function<base::Status(const InstallProgress&)> on_progress_;
  std::vector<std::string> log_;
  int packs_ = 0;
};

// Mixes nested and non-ASCII paths, one file far larger than the rest and an empty one. The
// executables are plain text, so a test that needs a running client copies the fixture client
// instead.
const Files kPayload = {
    {"velmor.exe", "client image"},
    {"Uninstall.exe", "uninstaller image"},
    {"Unsetup.ico", "icon"},
    {"default/app.ico", "icon"},
    {"data/levels/a.bin", std::string(300000, 'a')},
    {"游戏/说明.txt", "中文内容"},
    {"empty.txt", ""},
};

TEST_F(InstallTransactionTest, FreshInstallThenReinstallWritesNothing) {
  const auto request = pack(kPayload);
  ASSERT_EQ(run(request), "ok") << all_log();
  // Comparing whole maps catches missing files, extra files and wrong content at once.
  EXPECT_EQ(tree(install_), kPayload);
  const auto directory = base::os_to_utf8_lossy(install_.native());

  EXPECT_EQ(log_.front(), "install started: version=6.0.2 target=" + directory + " files=7");
  EXPECT_EQ(log_.back(), "install completed");
  EXPECT_FALSE(logged("install warning:")) << all_log();

  // Phases in order, every event against the payload total, ending at it.
  std::uint64_t total = 0;
  // Sizes are in bytes: 12 + 17 + 4 + 4 + 300000 + 12 + 0 = 300049, the four Chinese characters
  // taking three bytes each in UTF-8.
  for (const auto& [path, content] : kPayload) total += content.size();
  std::vector<InstallPhase> phases;
  for (const auto& e : events_) {
    EXPECT_EQ(e.total, total);
    // Folds runs of the same phase into one entry. A phase that came back later would be added a
    // second time and fail the comparison below.
    if (phases.empty() || phases.back() != e.phase) phases.push_back(e.phase);
  }
  EXPECT_EQ(phases,
            (std::vector<InstallPhase>{InstallPhase::Preparing, InstallPhase::StoppingProcesses, InstallPhase::Writing,
                                       InstallPhase::Registering, InstallPhase::Completed}));
  EXPECT_EQ(events_.back().done, total);

  auto receipt = load_receipt(install_ / ".velmor-install-receipt.json");
  // Two levels are checked: the load may fail, or succeed and find no receipt.
  ASSERT_TRUE(receipt && *receipt) << (receipt ? "absent" : receipt.error());
  EXPECT_EQ((*receipt)->install_location, directory);
  EXPECT_EQ((*receipt)->manifest, request.manifest);
  EXPECT_EQ((*receipt)->registration.display_name, "维尔莫");
  // tree() leaves the state files out, so they need checks of their own.
  EXPECT_EQ(read_all(install_ / "state.channel.dat"), "0");
  EXPECT_FALSE(fs::exists(install_ / "state.seo.dat"));

  EXPECT_EQ(registry_string(key_, L"InstallLocation"), directory);
  EXPECT_EQ(registry_string(key_, L"DisplayVersion"), "6.0.2");
  EXPECT_EQ(registry_string(key_, L"DisplayName"), "维尔莫");
  const auto desktop = known_folder_path(KnownFolder::PublicDesktop).value();
  const auto programs = known_folder_path(KnownFolder::CommonPrograms).value();
  EXPECT_TRUE(fs::exists(base::utf8_to_os(desktop + "\\维尔莫.lnk")));
  EXPECT_TRUE(fs::exists(base::utf8_to_os(programs + "\\维尔莫\\维尔莫.lnk")));
  EXPECT_TRUE(fs::exists(base::utf8_to_os(programs + "\\维尔莫\\卸载维尔莫.lnk")));

  // The same payload again: every file skipped, Writing still reaches the total.
  const auto written = fs::last_write_time(install_ / "data" / "levels" / "a.bin");
  ASSERT_EQ(run(request), "ok") << all_log();
  EXPECT_EQ(count_logged("unchanged program file skipped: path="), kPayload.size());
  EXPECT_EQ(fs::last_write_time(install_ / "data" / "levels" / "a.bin"), written);
  // Ends up holding the last Writing event. Skipped files must count as done, or this would stop
  // short of the total.
  std::uint64_t writing = 0;
  for (const auto& e : events_) {
    if (e.phase == InstallPhase::Writing) writing = e.done;
  }
  EXPECT_EQ(writing, total);
}

// The receipt of the previous installation is what tells an upgrade which files it may remove. The
// first upgrade has a readable one and drops a file; the second does not and has to keep it.
TEST_F(InstallTransactionTest, UpgradesRemoveDroppedFilesUnlessTheReceiptIsUnreadable) {
  ASSERT_EQ(run(pack(kPayload)), "ok") << all_log();
  Files second = kPayload;
  second.erase("data/levels/a.bin");
  second["velmor.exe"] = "client image, version 2";
  ASSERT_EQ(run(pack(second, PayloadSource::Kind::UpdatePackage, "6.0.3")), "ok") << all_log();
  EXPECT_EQ(tree(install_), second);
  // tree() lists files only, so an empty directory left behind would go unnoticed there.
  EXPECT_FALSE(fs::exists(install_ / "data"));  // emptied directories pruned

  write_text(install_ / ".velmor-install-receipt.json", "{ not json");
  Files third = second;
  third.erase("游戏/说明.txt");
  ASSERT_EQ(run(pack(third, PayloadSource::Kind::Directory, "6.0.4")), "ok") << all_log();
  EXPECT_TRUE(logged("previous install receipt ignored; obsolete files are kept: ")) << all_log();
  EXPECT_EQ(tree(install_), second);  // the dropped file is kept
  // The unreadable receipt has been replaced by a valid one for the new version.
  EXPECT_EQ((*load_receipt(install_ / ".velmor-install-receipt.json").value()).manifest.version, "6.0.4");
}

TEST_F(InstallTransactionTest, APayloadAlteredAfterInspectionChangesNothing) {
  const auto request = pack(kPayload);
  auto bytes = read_all(request.source.path);
  // The offset lies 20 bytes past the length of the fixture client, beyond the program itself.
  // Flipping one bit keeps the file size the same, so the change shows up in the hash and not in
  // the length.
  bytes[fs::file_size(testing::fixture_client()) + 20] ^= 1;
  { std::ofstream(request.source.path, std::ios::binary | std::ios::trunc) << bytes; }
  EXPECT_EQ(run(request), "installer bundle hash mismatch");
  EXPECT_EQ(events_.back().phase, InstallPhase::Preparing);
  EXPECT_EQ(error_->phase, InstallPhase::Preparing);
  EXPECT_EQ(error_->kind, InstallErrorKind::Other);
  EXPECT_FALSE(fs::exists(install_));
  EXPECT_EQ(registry_string(key_, L"InstallLocation"), "<missing>");
}

TEST_F(InstallTransactionTest, CancelWhileTheClientIsClosingChangesNoFile) {
  fs::create_directories(install_);
  // A real program is needed here because the next step starts it.
  fs::copy_file(testing::fixture_client(), install_ / "velmor.exe");
  testing::Started client;
  testing::start(client, install_ / "velmor.exe");
  const auto before = tree(install_);
  on_progress_ = [this](const InstallProgress& p) {
    // Acts on the first event that carries a wait, which arrives while the client is still
    // running. The hook itself returns success, so the stop comes from the cancel flag and not
    // from a failed callback.
    if (p.phase == InstallPhase::StoppingProcesses && p.wait) sinks_.cancel->store(true);
    return base::Status{};
  };
  EXPECT_EQ(run(pack(kPayload)), "安装已取消");
  EXPECT_TRUE(error_->cancelled());
  EXPECT_EQ(error_->phase, InstallPhase::StoppingProcesses);
  EXPECT_EQ(tree(install_), before);
  EXPECT_EQ(registry_string(key_, L"InstallLocation"), "<missing>");
}

// Waits for the client follow the wait rules: nothing before 3 seconds, then
// the seconds counted up, and the real time in the finish line.
TEST_F(InstallTransactionTest, ClientWaitsAreReportedOnlyAfterThreeSeconds) {
  fs::create_directories(install_);
  fs::copy_file(testing::fixture_client(), install_ / "velmor.exe");
  // Reads events_ when called, so the same lambda serves both runs below.
  const auto waits = [this] {
    std::vector<std::uint64_t> seconds;
    for (const auto& e : events_) {
      if (e.wait) seconds.push_back(e.wait->seconds);
    }
    return seconds;
  };
  {
    // Exits by itself during the first poll of the wait: a tenth of a second
    // by the wait's own count, however long the machine takes.
    const auto exit_name = testing::unique_event_name(L"exit");
    const auto exit_event = testing::named_event(exit_name);
    ASSERT_TRUE(exit_event) << GetLastError();
    testing::Started quick;
    testing::start(quick, install_ / "velmor.exe", L"--exit-on " + exit_name);
    ASSERT_TRUE(quick.running());
    // The first sleep itself tells the client to exit and stays until it has, so the exit falls
    // within one poll on a slow machine too. The lambda refers to locals of this block and must be
    // replaced before the next installation, as the block below does.
    sinks_.sleep = [&](std::chrono::milliseconds) {
      SetEvent(exit_event.get());
      WaitForSingleObject(quick.process.get(), 120000);
    };
    ASSERT_EQ(run(pack(kPayload)), "ok") << all_log();
    EXPECT_TRUE(waits().empty());
    EXPECT_FALSE(logged("waiting: ")) << all_log();
    EXPECT_FALSE(logged("wait finished")) << all_log();
    // A terminated client would report kTerminatedExitCode instead.
    EXPECT_EQ(quick.exit_code(), 0u) << "the client was ended, not waited for";
  }
  {
    // Ignores the close request (nothing asks it under Wine) until terminated after 5 s.
    fs::copy_file(testing::fixture_client(), install_ / "velmor.exe", fs::copy_options::overwrite_existing);
    testing::Started stubborn;
    testing::start(stubborn, install_ / "velmor.exe");
    sinks_.sleep = [](std::chrono::milliseconds) { Sleep(1); };
    ASSERT_EQ(run(pack(kPayload)), "ok") << all_log();
    const auto seconds = waits();
    // The exact number of reports is left open; 3, 4 or 3, 3, 4 would both pass.
    ASSERT_GE(seconds.size(), 2u);
    EXPECT_EQ(seconds.front(), 3u);
    EXPECT_TRUE(std::is_sorted(seconds.begin(), seconds.end()));
    EXPECT_GE(seconds.back(), 4u);
    // Progress is reported repeatedly during the wait, but the log names the process once.
    EXPECT_EQ(count_logged("waiting: processes exiting: velmor.exe (pid " + std::to_string(stubborn.pid) + ")"), 1u)
        << all_log();
    std::uint64_t finished_ms = 0;
    for (const auto& l : log_) {
      // 29 is the length of the prefix, so parsing starts at the first digit and stoull stops at
      // the first character that is not one. If no line matches, the value stays 0 and the check
      // below fails.
      if (l.starts_with("wait finished after at least ")) finished_ms = std::stoull(l.substr(29));
    }
    EXPECT_GE(finished_ms, 5000u) << all_log();
    EXPECT_EQ(stubborn.exit_code(), kTerminatedExitCode);
  }
}

TEST_F(InstallTransactionTest, ReceiptAndShortcutFailuresAreWarnings) {
  const auto request = pack(kPayload);
  ASSERT_EQ(run(request), "ok") << all_log();
  // A directory where the receipt goes (a read-only file does not stop Wine
  // running as root), and one with content where the desktop link goes.
  fs::remove(install_ / ".velmor-install-receipt.json");
  fs::create_directories(install_ / ".velmor-install-receipt.json" / "x");
  const auto desktop_link = known_folder_path(KnownFolder::PublicDesktop).value() + "\\维尔莫.lnk";
  fs::remove(base::utf8_to_os(desktop_link));
  fs::create_directories(base::utf8_to_os(desktop_link + "\\x"));
  // The result is held back so that the directory on the public desktop is removed before an
  // ASSERT can leave the test; it lies outside the temporary directory.
  const auto result = run(request);
  fs::remove_all(base::utf8_to_os(desktop_link));
  ASSERT_EQ(result, "ok") << all_log();
  EXPECT_TRUE(logged("install warning: write install receipt: ")) << all_log();
  EXPECT_TRUE(logged("install warning: registration shortcuts: " + desktop_link + ": ")) << all_log();
  EXPECT_EQ(log_.back(), "install completed");
}

TEST_F(InstallTransactionTest, OverlapWithAnotherEnvironmentIsLogged) {
  const auto all = presentation::load_all_configurations().value();
  const presentation::ApplicationConfiguration* other = nullptr;
  for (const auto& c : all) {
    // Any configuration with a different product will do; the last one found is used.
    if (c.installer.product_id != configuration_.installer.product_id) other = &c;
  }
  ASSERT_NE(other, nullptr);
  const auto other_key = base::to_wide(other->installer.uninstall_registry_key).value();
  // This is the parent of the install directory, so the overlap is one of containment, not of
  // equal paths.
  const auto location = root_.wstring();
  // The size is in bytes and includes the terminating null: a path of 10 characters gives (10 + 1)
  // * 2 = 22.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, other_key.c_str(), L"InstallLocation", REG_SZ, location.c_str(),
                            static_cast<DWORD>((location.size() + 1) * 2)),
            ERROR_SUCCESS);
  const auto result = run(pack(kPayload));
  // Deleted before the assertion, since TearDown removes just the fixture's own key.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, other_key.c_str());
  ASSERT_EQ(result, "ok") << all_log();
  EXPECT_TRUE(logged("install directory overlaps the " + other->installer.product_id + " installation at " +
                     base::from_wide_lossy(location)))
      << all_log();
}

TEST_F(InstallTransactionTest, RefusedBeforeAnythingChanges) {
  auto request = pack(kPayload);
  // A drive root is absolute but has no directory name, which is the half of the rule tested here.
  request.install_directory = L"C:\\";
  EXPECT_EQ(run(request), "安装目录必须是带有目录名的绝对路径：C:\\");
  request = pack(kPayload);
  fs::remove(request.source.path);
  // The text for a missing source is left open; what counts is that the run fails and, as checked
  // next, creates no install directory.
  EXPECT_NE(run(request), "ok");
  EXPECT_FALSE(fs::exists(install_));
}

}  // namespace
}  // namespace velmor::platform
