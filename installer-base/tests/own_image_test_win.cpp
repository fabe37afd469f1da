// The running program's own file, held for the whole process.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer-base/output_file.hpp"
#include "installer-base/own_image.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {
namespace {

// Nobody else can move, replace or write the file while it is held; its
// holder can still move it aside (and back) through the held file.
TEST(OwnImage, HeldAgainstRenamingAndWriting) {
  open_own_image();
  auto image = own_image();
  ASSERT_TRUE(image) << image.error();
  const auto self = current_executable_path();
  auto moved = self;
  moved += L".moved";

  EXPECT_FALSE(MoveFileExW(self.c_str(), moved.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  const UniqueFile writer(CreateFileW(self.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  EXPECT_FALSE(writer);

  ASSERT_TRUE((*image)->rename_to(moved));
  EXPECT_NE(GetFileAttributesW(moved.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE((*image)->rename_to(self));
  EXPECT_NE(GetFileAttributesW(self.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace velmor::base
