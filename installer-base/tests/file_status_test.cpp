/*
 * Builds a small tree in a temporary directory and checks the kind and size that link_status
 * reports for its entries, for absent paths and for a link.
 */
#include "installer-base/file_status.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "velmor-test/temp_directory.hpp"

namespace velmor::base {
namespace {

namespace fs = std::filesystem;

class FileStatusTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "sub");
    std::ofstream(dir_ / "file.bin", std::ios::binary) << "12345";
  }
  test_support::TempDirectory temp_{"file-status"};
  // Initialised from temp_, so it has to stay declared after it.
  const fs::path& dir_ = temp_.path();
};

TEST_F(FileStatusTest, TellsFilesDirectoriesAndMissingPaths) {
  auto file = link_status(dir_ / "file.bin");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, FileKind::RegularFile);
  EXPECT_EQ(file->size, 5u);
  EXPECT_EQ(link_status(dir_ / "sub")->kind, FileKind::Directory);
  EXPECT_EQ(link_status(dir_ / "absent")->kind, FileKind::Missing);
  // A missing parent directory gives Missing as well, not an error.
  EXPECT_EQ(link_status(dir_ / "absent" / "deeper")->kind, FileKind::Missing);
}

// A link to a directory must not be taken for the directory it points to.
TEST_F(FileStatusTest, DoesNotFollowALinkToADirectory) {
  std::error_code ec;
  fs::create_directory_symlink(dir_ / "sub", dir_ / "link", ec);
  // Making a link can need a privilege the account lacks, which says nothing about link_status.
  if (ec) GTEST_SKIP() << "symbolic links unavailable: " << ec.message();
  EXPECT_EQ(link_status(dir_ / "link")->kind, FileKind::Link);
}

}  // namespace
}  // namespace velmor::base
