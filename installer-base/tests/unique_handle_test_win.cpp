// The kernel handle owner against handles that refuse to close.
#include <windows.h>

#include <gtest/gtest.h>

#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {
namespace {

// An event that CloseHandle refuses until it is unprotected again.
HANDLE protected_event() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event != nullptr) SetHandleInformation(event, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE);
  return event;
}

void unprotect_and_close(HANDLE event) {
  SetHandleInformation(event, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
  UniqueHandle owner(event);
  EXPECT_TRUE(owner.close());
}

// A failed close (a file's last write can fail there) is reported with its
// error, and the owner lets go of the handle either way.
TEST(UniqueHandle, CloseReportsAFailedClose) {
  const HANDLE raw = protected_event();
  ASSERT_NE(raw, nullptr);
  UniqueHandle owner(raw);
  SetLastError(0);
  EXPECT_FALSE(owner.close());
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(owner);
  EXPECT_TRUE(owner.close());  // nothing held
  unprotect_and_close(raw);
}

// Cleanup between a failing call and its report must not change the error.
TEST(UniqueHandle, ResetKeepsTheLastError) {
  const HANDLE raw = protected_event();
  ASSERT_NE(raw, nullptr);
  UniqueHandle owner(raw);
  SetLastError(ERROR_SHARING_VIOLATION);
  owner.reset();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(owner);
  unprotect_and_close(raw);
}

}  // namespace
}  // namespace velmor::base
