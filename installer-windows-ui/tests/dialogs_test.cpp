#include "installer-windows-ui/dialogs.hpp"

#include <gtest/gtest.h>

namespace velmor::ui {
namespace {

TEST(Dialogs, OnlyValidatedHttpsAddressesOpen) {
  for (const char* ok : {"https://", "https://www.velmor.com/privacy", "https://例子.测试/a b?c=d"}) {
    EXPECT_TRUE(is_openable_https_address(ok)) << ok;
  }
  // The bytes C2 85 encode U+0085, a control character; the literal is split so that b is not read
  // as a hex digit.
  for (const char* bad :
       {"https:/", "http://www.velmor.com/", "HTTPS://www.velmor.com/", "https://a\nb", "https://a\tb",
        "https://a\xc2\x85"
        "b",
        "file:///C:/Windows/notepad.exe", ""}) {
    EXPECT_FALSE(is_openable_https_address(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmor::ui
