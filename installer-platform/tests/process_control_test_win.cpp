// Real processes under Windows (or Wine): the fixture client started from an
// installation directory, and from elsewhere.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixture_client_win.hpp"
#include "installer-base/held_directory.hpp"
#include "installer-base/sha256.hpp"
#include "installer-platform/placement.hpp"
#include "installer-platform/process_control.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::start;
using testing::Started;

fs::path fixture() { return testing::fixture_client(); }

bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Starts the fixture holding `file` open without sharing; it is ready once it
// holds the file, so opening the file must then be refused.
bool start_holder(Started& holder, const fs::path& fixture_copy, const fs::path& file) {
  start(holder, fixture_copy, L"--hold \"" + file.wstring() + L"\"");
  const base::UniqueFile probe(CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

class ProcessControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "install" / "bin");
    fs::create_directories(root_ / "elsewhere");
    fs::copy_file(fixture(), root_ / "install" / "velmor.exe");
    fs::copy_file(fixture(), root_ / "install" / "bin" / "helper.exe");
    fs::copy_file(fixture(), root_ / "elsewhere" / "velmor.exe");
  }

  StopStatusSink recording_sink() {
    return [this](const WaitStatus& s, std::chrono::milliseconds waited) {
      statuses_.push_back(s);
      last_waited_ = waited;
      return base::Status{};
    };
  }

  test_support::TempDirectory temp_{"processes"};
  const fs::path& root_ = temp_.path();
  std::vector<WaitStatus> statuses_;
  std::chrono::milliseconds last_waited_{0};
};

TEST_F(ProcessControlTest, NoInstallationDirectoryReturnsAtOnce) {
  auto r = stop_client_processes(root_ / "absent", std::nullopt, recording_sink());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
  EXPECT_TRUE(statuses_.empty());
}

// Wine's Restart Manager closes nothing, so the clients are terminated with
// 1957; the one running from elsewhere is left alone. Sleeps are skipped.
TEST_F(ProcessControlTest, ClientsInsideAreTerminatedOthersLeftAlone) {
  Started inside, child_parent, outside;
  start(inside, root_ / "install" / "velmor.exe");
  start(child_parent, root_ / "install" / "bin" / "helper.exe", L"--child");
  start(outside, root_ / "elsewhere" / "velmor.exe");
  StopTiming fast;
  fast.sleep = [](std::chrono::milliseconds) { Sleep(1); };
  auto r = stop_client_processes(root_ / "install", std::nullopt, recording_sink(), fast);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(inside.exit_code(), kTerminatedExitCode);
  EXPECT_EQ(child_parent.exit_code(), kTerminatedExitCode);
  EXPECT_TRUE(outside.running());
  ASSERT_FALSE(statuses_.empty());
  EXPECT_EQ(statuses_.front().kind, WaitStatus::Kind::ProcessesExiting);
  // The child the helper started was found and stopped too: a second stop
  // finds nothing to wait for.
  statuses_.clear();
  auto again = stop_client_processes(root_ / "install", std::nullopt, recording_sink(), fast);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(again->empty());
  EXPECT_TRUE(statuses_.empty());
}

// The directory named by its short name (as a command line may give it):
// the clients running under its long name are still found.
TEST_F(ProcessControlTest, ClientsAreFoundWhateverTheSpellingOfTheDirectory) {
  const auto install = root_ / L"install with a long name";
  fs::create_directories(install);
  fs::copy_file(fixture(), install / "velmor.exe");
  wchar_t buffer[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(install.c_str(), buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || fs::path(buffer).filename() == install.filename()) {
    GTEST_SKIP() << "no short names on this volume";
  }
  Started inside;
  start(inside, install / "velmor.exe");
  StopTiming fast;
  fast.sleep = [](std::chrono::milliseconds) { Sleep(1); };
  auto r = stop_client_processes(fs::path(buffer), std::nullopt, recording_sink(), fast);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(inside.exit_code(), kTerminatedExitCode);
}

// The real clock once: the graceful wait lasts its 5 seconds before the forced stop.
TEST_F(ProcessControlTest, ForcedShutdownComesAfterTheGracefulWait) {
  Started inside;
  start(inside, root_ / "install" / "velmor.exe");
  const auto begin = std::chrono::steady_clock::now();
  auto r = stop_client_processes(root_ / "install", std::nullopt, recording_sink());
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(inside.exit_code(), kTerminatedExitCode);
  EXPECT_GE(took, 4900ms);
  EXPECT_GE(last_waited_, 5000ms);
  EXPECT_EQ(statuses_.back().processes, (std::vector<ProcessRef>{{"velmor.exe", inside.pid}}));
}

TEST_F(ProcessControlTest, HandoffWaitsOnlyForAClientOfThisDirectory) {
  Started outside;
  start(outside, root_ / "elsewhere" / "velmor.exe");
  auto r = stop_client_processes(root_ / "install", outside.pid, recording_sink());
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(statuses_.empty());  // no handoff wait, and no clients to stop
  EXPECT_TRUE(outside.running());

  Started inside;
  start(inside, root_ / "install" / "velmor.exe");
  StopTiming fast;
  fast.sleep = [](std::chrono::milliseconds) { Sleep(1); };
  fast.handoff = 500ms;
  auto handed = stop_client_processes(root_ / "install", inside.pid, recording_sink(), fast);
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ(statuses_.front().kind, WaitStatus::Kind::ClientHandoffExit);
  EXPECT_EQ(inside.exit_code(), kTerminatedExitCode);
}

TEST_F(ProcessControlTest, ASinkErrorEndsTheStop) {
  Started inside;
  start(inside, root_ / "install" / "velmor.exe");
  StopTiming fast;
  fast.sleep = [](std::chrono::milliseconds) { Sleep(1); };
  auto r = stop_client_processes(
      root_ / "install", std::nullopt,
      [](const WaitStatus&, std::chrono::milliseconds) { return base::Status(base::fail("安装已取消")); }, fast);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "安装已取消");
  EXPECT_TRUE(inside.running());
}

// Another process holding the destination without sharing keeps placement
// waiting ("file in use") until it lets go.
TEST_F(ProcessControlTest, PlacementWaitsForAnotherProcessHoldingTheFile) {
  const auto target_file = root_ / "install" / "data.bin";
  Started holder;
  ASSERT_TRUE(start_holder(holder, root_ / "elsewhere" / "velmor.exe", target_file))
      << "the fixture did not take the file";
  std::vector<std::string> waits;
  WaitStatusReporter reporter([&](std::string_view line) { waits.emplace_back(line); },
                              [](const std::optional<WaitStatus>&) {});
  auto hooks = default_placement_hooks();
  hooks.waits = &reporter;
  int sleeps = 0;
  hooks.sleep = [&](std::chrono::milliseconds) {
    if (++sleeps == 8) TerminateProcess(holder.process.get(), 0), WaitForSingleObject(holder.process.get(), 5000);
  };
  const auto install = base::HeldDirectory::open(root_ / "install").value();
  PlacementTarget target(install, hooks);
  const std::string content = "new data";
  const bundle::PayloadFile file{"data.bin", content.size(), base::to_hex(base::sha256(content))};
  auto destination = target.prepare(file);
  ASSERT_TRUE(destination) << destination.error();
  ASSERT_TRUE((*destination)->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
  ASSERT_TRUE(target.commit(file, std::move(*destination)));
  EXPECT_EQ(sleeps, 8);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_TRUE(waits[0].starts_with("waiting: file in use: ")) << waits[0];
  EXPECT_TRUE(waits[1].starts_with("wait finished after at least ")) << waits[1];
}

// A pid whose process is not the one recorded (another creation time, as
// after pid reuse) is not touched; the recorded one is stopped with 1957.
TEST_F(ProcessControlTest, APidNamingAnotherProcessIsLeftAlone) {
  Started client;
  start(client, root_ / "install" / "velmor.exe");
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(client.process.get(), &created, &exited, &kernel, &user));
  const auto recorded = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const auto held = reinterpret_cast<std::intptr_t>(client.process.get());
  EXPECT_FALSE(force_stop_process(held, client.pid, recorded - 10000000));  // "the process before", one second older
  Sleep(200);
  EXPECT_TRUE(client.running());
  EXPECT_FALSE(force_stop_process(held, client.pid, recorded));
  EXPECT_EQ(client.exit_code(), kTerminatedExitCode);
}

// A process that runs on but cannot be opened again for its forced stop (here
// its pid opens nothing, as when access is refused) leaves the warning; it is
// not taken for gone.
TEST_F(ProcessControlTest, AProcessThatCannotBeReopenedLeavesItsWarning) {
  Started client;
  start(client, root_ / "install" / "velmor.exe");
  FILETIME created{}, exited{}, kernel{}, user{};
  ASSERT_TRUE(GetProcessTimes(client.process.get(), &created, &exited, &kernel, &user));
  const auto recorded = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  constexpr std::uint32_t kNoProcess = 0x7FFFFFFC;
  ASSERT_EQ(OpenProcess(SYNCHRONIZE, FALSE, kNoProcess), nullptr);
  EXPECT_EQ(force_stop_process(reinterpret_cast<std::intptr_t>(client.process.get()), kNoProcess, recorded),
            "cannot be opened for forced shutdown");
  EXPECT_TRUE(client.running());
}

// The process holding a file is listed by its pid; a file nobody has open
// lists nobody.
TEST_F(ProcessControlTest, HolderQueryListsTheProcessHoldingAFile) {
  EXPECT_TRUE(query_file_holders(root_ / "absent.dll").empty());
  EXPECT_TRUE(query_file_holders(root_ / "install" / "velmor.exe").empty());
  const auto file = root_ / "install" / "held.bin";
  Started holder;
  ASSERT_TRUE(start_holder(holder, root_ / "elsewhere" / "velmor.exe", file)) << "the fixture did not take the file";
  const auto holders = query_file_holders(file);
  if (under_wine()) GTEST_SKIP() << "Wine's Restart Manager lists no holders";
  // Others may look at the file as well (a virus scanner, say).
  EXPECT_TRUE(std::ranges::any_of(holders, [&](const ProcessRef& p) { return p.pid == holder.pid; }))
      << holders.size() << " holders";
}

}  // namespace
}  // namespace velmor::platform
