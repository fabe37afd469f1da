/*
 * Tables of accepted and refused paths pin down which Windows spellings count as absolute and
 * normalized.
 */
#include "installer-platform/windows_path.hpp"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

TEST(WindowsPath, AbsoluteNormalizedPaths) {
  for (const char* ok : {"C:\\Program Files\\Velmor", "d:/games/velmor", "C:\\a\\.\\b", "C:\\a\\\\b", "C:\\",
                         "\\\\server\\share\\velmor", "\\\\server\\share", "\\\\?\\C:\\Velmor",
                         "\\\\?\\UNC\\server\\share\\x", "C:\\维尔莫\\安装"}) {
    EXPECT_TRUE(is_absolute_normalized_path(ok)) << ok;
  }
  for (const char* bad :
       {"C:\\Program Files\\..\\x", "C:a", "\\a", "a\\b", "", "C:", "\\\\server", "\\\\server\\", "\\\\?\\C:\\a\\.\\b",
        "\\\\?\\C:\\a\\..\\b", "\\\\.\\COM1", "C:/x/../y", "\\\\?\\UNC\\server"}) {
    EXPECT_FALSE(is_absolute_normalized_path(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmor::platform
