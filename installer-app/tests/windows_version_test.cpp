/*
 * Pins how version text is parsed and named, how the host is cut from a URL, and the exact refusal
 * message built from both.
 */
#include "installer-app/windows_version.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

TEST(WindowsVersion, ParsingAndNames) {
  EXPECT_EQ(windows_version_name(parse_current_version("6.3").value()), "8.1");
  EXPECT_EQ(windows_version_name({6, 1}), "7");
  EXPECT_EQ(windows_version_name({6, 0}), "Vista");
  // A pair with no product name comes back as plain major.minor.
  EXPECT_EQ(windows_version_name({6, 4}), "6.4");
  EXPECT_EQ(windows_version_name({5, 1}), "5.1");
  EXPECT_EQ(parse_current_version("+10.+0").value().major, 10u);
  // Exactly two numbers are required; a plus needs digits after it, and 99999999999 exceeds 32
  // bits.
  for (const char* bad : {"10", "", ".", "+.1", "6.", "6.1.2", "6.x", " 6.1", "-6.1", "99999999999.0"}) {
    EXPECT_FALSE(parse_current_version(bad)) << bad;
  }
  EXPECT_EQ(website_host("https://www.velmor.com/"), "www.velmor.com");
  EXPECT_EQ(version_refusal_text({6, 1}, "www.velmor.com"),
            "当前系统为 Windows 7，新版 维尔莫需要 Windows 10 或更高版本。\n\n是否前往 www.velmor.com "
            "下载适用于当前系统的旧版本？");
}

}  // namespace
}  // namespace velmor::app
