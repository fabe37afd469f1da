// Placement's waits for a file held by another process: the schedule of
// its pauses, the wait until the holder lets go, a cancel that ends it, an
// access refusal given up on, and the running installer's own file.
#include "installer-platform/placement.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include "installer-base/win/unique_handle.hpp"
#endif

#include "placement_fixture.hpp"

namespace velmor::platform {
namespace {

using namespace testing;

TEST_F(PlacementTest, PausesFollowTheirSchedule) {
  const std::vector<int> expected = {100, 200, 400, 800, 1000, 1000, 1000};
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(open_retry_pause(i).count(), expected[i]);
}

#ifdef _WIN32
// Another handle that denies sharing keeps the placement waiting until it closes.
TEST_F(PlacementTest, WaitsForALockedFileUntilItIsReleased) {
  write_text(root_ / "install" / "velmor.exe", "old content");
  base::UniqueFile held(
      CreateFileW((root_ / "install" / "velmor.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  int holder_queries = 0;
  hooks_.holders = [&](const fs::path&) {
    ++holder_queries;
    return std::vector<ProcessRef>{{"velmor.exe", 42}};
  };
  on_sleep_ = [&] {
    if (pauses_.size() == 9) held.reset();
  };
  ASSERT_EQ(place({{"velmor.exe", "new content"}}), "ok");
  EXPECT_EQ(read_all(root_ / "install" / "velmor.exe"), "new content");
  std::vector<int> pauses;
  for (auto p : pauses_) pauses.push_back(static_cast<int>(p.count()));
  EXPECT_EQ(pauses, (std::vector<int>{100, 200, 400, 800, 1000, 1000, 1000, 1000, 1000}));
  // Waited 1.5 s, 2.5 s, 3.5 s, ... before each query: queried after 3.5 s, then 2 s later.
  EXPECT_EQ(holder_queries, 2);
  ASSERT_EQ(waits_log_.size(), 2u);
  EXPECT_TRUE(waits_log_[0].starts_with("waiting: file in use: ")) << waits_log_[0];
  EXPECT_TRUE(waits_log_[0].ends_with("velmor.exe holders=[velmor.exe (pid 42)]")) << waits_log_[0];
  EXPECT_EQ(waits_log_[1].rfind("wait finished after at least 6500 ms: file in use: ", 0), 0u) << waits_log_[1];
  EXPECT_EQ(shown_.front(), "文件被 velmor.exe 占用，等待中（3秒）");
  EXPECT_EQ(shown_.back(), "");
}

TEST_F(PlacementTest, CancelEndsTheWait) {
  write_text(root_ / "install" / "velmor.exe", "old content");
  base::UniqueFile held(
      CreateFileW((root_ / "install" / "velmor.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  on_sleep_ = [&] {
    if (pauses_.size() == 3) cancelled_ = true;
  };
  EXPECT_EQ(place({{"velmor.exe", "new content"}}), "安装已取消");
  held.reset();
  EXPECT_EQ(read_all(root_ / "install" / "velmor.exe"), "old content");
}

// Windows answers "access denied" for a directory in the way (as for a
// read-only file, which Wine running as root does not refuse): retried like a
// sharing violation, given up once 9 seconds passed without a holder.
TEST_F(PlacementTest, AccessDeniedFailsAfterNineSecondsWithoutHolders) {
  fs::create_directories(root_ / "install" / "velmor.exe");
  int holder_queries = 0;
  hooks_.holders = [&](const fs::path&) {
    ++holder_queries;
    return std::vector<ProcessRef>();
  };
  const auto error = place({{"velmor.exe", "new content"}});
  EXPECT_TRUE(error.starts_with("write ")) << error;
  std::chrono::milliseconds waited{0};
  for (auto p : pauses_) waited += p;
  EXPECT_GE(waited, 9000ms);
  EXPECT_LE(waited, 11000ms);
  EXPECT_GT(holder_queries, 0);
}
#endif

#ifdef _WIN32
// Installing over the running program: it moves aside to "<name>.<pid>.old"
// and the new file takes its place. The test binary stands in for Setup.exe;
// only where one process runs all of its tests, since it is replaced for a moment.
// The directory is spelled in another letter case: the file is still found
// to be the running one.
TEST_F(PlacementTest, RunningInstallerIsMovedAside) {
  const auto self = base::current_executable_path();
  ASSERT_FALSE(self.empty());
  std::wstring shouted = self.native();
  for (auto& c : shouted) c = c < 0x80 ? static_cast<wchar_t>(std::towupper(c)) : c;
  ASSERT_NE(shouted, self.native());
  const auto name = base::os_to_utf8(fs::path(shouted).filename().native()).value();
  auto aside = self;
  aside += base::utf8_to_os("." + std::to_string(base::current_process_id()) + ".old");
  PlacementTarget target(held(fs::path(shouted).parent_path()), hooks_);
  const std::string content = "the new installer";
  const auto file = payload_file(name, content);
  auto destination = target.prepare(file);
  const bool moved = fs::exists(aside);
  const bool opened = destination && *destination;
  if (opened) {
    (void)(*destination)->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    (void)target.commit(file, std::move(*destination));
    (void)target.finish();
  }
  const auto written = read_all(self);
  // Put the real binary back whatever happened above.
  std::error_code ec;
  if (moved) {
    fs::remove(self, ec);
    fs::rename(aside, self, ec);
  }
  ASSERT_TRUE(destination) << destination.error();
  EXPECT_TRUE(opened) << "taken for an unchanged file";
  EXPECT_TRUE(moved);
  EXPECT_EQ(written, content);
  EXPECT_FALSE(ec) << ec.message();
}
#endif

}  // namespace
}  // namespace velmor::platform
