/*
 * Checks the small state files an installation keeps in its directory: the JSON text of the
 * install state, the channel and token files, and the choice of channel made from them. The tests
 * write through a held directory and read back by path, so they see what a later program start
 * would find.
 */
#include "installer-platform/state_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "installer-base/os_string.hpp"
#include "installer-presentation/branding.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;

class StateFilesTest : public ::testing::Test {
 protected:
  test_support::TempDirectory temp_{"state"};
  const fs::path& dir_ = temp_.path();
  // Opened from dir_, which in turn reads temp_, so the three have to stay in this order.
  base::HeldDirectory held_ = base::HeldDirectory::open(dir_).value();
};

TEST_F(StateFilesTest, InstallStateDocument) {
  EXPECT_EQ(install_state_document({"D:\\KelanoDownload", true, "promo=1"}),
            "{\n  \"gamePath\": \"D:\\\\KelanoDownload\",\n  \"isBootRun\": true,\n  \"schemaVersion\": 1,\n"
            "  \"webParams\": \"promo=1\"\n}");
  // An unknown boot choice leaves its field out instead of writing null, while empty parameters
  // are still written.
  EXPECT_EQ(install_state_document({"C:\\g", std::nullopt, ""}),
            "{\n  \"gamePath\": \"C:\\\\g\",\n  \"schemaVersion\": 1,\n  \"webParams\": \"\"\n}");
}

TEST_F(StateFilesTest, WritesReplaceAtomicallyAndLeaveNoPendingFile) {
  ASSERT_TRUE(write_channel_file(held_, "10001"));
  ASSERT_TRUE(write_channel_file(held_, "4227"));
  EXPECT_EQ(read_all(dir_ / "state.channel.dat"), "4227");
  ASSERT_TRUE(write_install_state(held_, {"C:\\g", false, ""}));
  EXPECT_NE(read_all(dir_ / "state.install.json").find("\"isBootRun\": false"), std::string::npos);
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(entry.path().extension() == ".pending") << entry.path();
  }
}

TEST_F(StateFilesTest, ChannelReadBackAsWrittenAndTheOptionsWin) {
  EXPECT_EQ(resolve_channel(std::nullopt, dir_), "0");  // no file
  ASSERT_TRUE(write_channel_file(held_, "80000"));
  EXPECT_EQ(resolve_channel(std::nullopt, dir_), "80000");
  EXPECT_EQ(resolve_channel(std::string("95001"), dir_), "95001");
  EXPECT_EQ(resolve_channel(std::nullopt, dir_ / "absent"), "0");
  // An oversized file is read only as far as shows it is one.
  test_support::write_text(dir_ / "state.channel.dat", "7" + std::string(1 << 20, ' '));
  // The file has 1048577 bytes, but the read stops one byte past the limit. That byte is what
  // tells an oversized file from one exactly at the limit, and the channel then falls back to "0"
  // although the text starts with 7.
  EXPECT_EQ(read_channel_file(dir_)->size(), presentation::kMaxChannelFileSize + 1);
  EXPECT_EQ(resolve_channel(std::nullopt, dir_), "0");
}

TEST_F(StateFilesTest, TokenFileIsRemovedWithoutAToken) {
  ASSERT_TRUE(write_token_file(held_, std::string("令牌")));
  EXPECT_EQ(read_all(dir_ / "state.seo.dat"), "令牌");
  ASSERT_TRUE(write_token_file(held_, std::nullopt));
  EXPECT_FALSE(fs::exists(dir_ / "state.seo.dat"));
  EXPECT_TRUE(write_token_file(held_, std::nullopt));  // already absent is fine
}

TEST_F(StateFilesTest, FailuresAreReported) {
  // The missing parent directory is not created; the write fails.
  EXPECT_FALSE(write_state_file(held_, fs::path("missing-directory") / "state.channel.dat", "1"));
  fs::create_directory(dir_ / "state.channel.dat");
  EXPECT_FALSE(write_channel_file(held_, "1"));  // a directory in the way is not replaced
#ifndef _WIN32
  EXPECT_EQ(write_state_file(held_, fs::path("bad\xFF"), "x").error(), "state file name is invalid");
#endif
}

}  // namespace
}  // namespace velmor::platform
