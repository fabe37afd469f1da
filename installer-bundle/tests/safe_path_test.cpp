/*
 * Pins the rules for payload paths with tables of accepted and refused names, many of them one
 * character apart. Acceptance is tested first, together with the length limit, then refusal, then
 * the key under which different spellings of one path compare equal. The tests share no state and
 * call the functions directly.
 */
#include "installer-bundle/safe_path.hpp"

#include <gtest/gtest.h>

namespace velmor::bundle {
namespace {

TEST(SafePath, AcceptsOrdinaryRelativePaths) {
  // Many of these are near misses of device names: com0 and com10 lie outside com1 to com9, conin
  // lacks its $, and \xC2\xB4 is an accent, not a superscript digit.
  for (const char* path :
       {"velmor.exe", "bin/app.dll", "bin\\sub\\x.dat", "维尔莫/数据.bin", "com10", "con1", "lpt0.txt", "...a", "com0",
        "a b/c d.txt", ".hidden", "a.b.c", "conin", "com\xC2\xB9x", "com\xC2\xB4"}) {
    EXPECT_TRUE(is_safe_relative_path(path)) << path;
  }
  // The longest name a Windows file system holds: 255 UTF-16 units.
  EXPECT_TRUE(is_safe_relative_path("bin/" + std::string(255, 'a')));
  std::string astral;
  // Each character takes four UTF-8 bytes but two UTF-16 units, so 127 of them plus "b" make 255
  // and pass, while "bc" makes 256 and fails.
  for (int i = 0; i < 127; ++i) astral += "\xF0\x9F\x98\x80";  // 254 units
  EXPECT_TRUE(is_safe_relative_path(astral + "b"));
  EXPECT_FALSE(is_safe_relative_path(astral + "bc"));
  EXPECT_FALSE(is_safe_relative_path("bin/" + std::string(256, 'a')));
}

TEST(SafePath, RefusesEscapesDevicesAndBadNames) {
  // The last entry is split in two literals because a hex escape would otherwise take the b as
  // another digit.
  for (const char* path : {"",
                           "/a",
                           "\\a",
                           "a//b",
                           "a/",
                           "a\\",
                           "./a",
                           "a/./b",
                           "a/../b",
                           "..",
                           "C:x",
                           "a:b",
                           "file.txt:stream",
                           "dir./x",
                           "a /b",
                           "a.",
                           "lpt1.log/x",
                           "a<b",
                           "a>b",
                           "a\"b",
                           "a|b",
                           "a?b",
                           "a*b",
                           "con",
                           "CON.txt",
                           "nul.txt",
                           "Aux.dll",
                           "x/prn",
                           "com1",
                           "LPT9.x",
                           "CON .txt",
                           "com1  .log",
                           "conin$",
                           "CONOUT$.log",
                           "COM\xC2\xB9",
                           "lpt\xC2\xB3.txt",
                           "bad\xFF",
                           "a\tb",
                           "a\x7f",
                           "a\xC2\x85"
                           "b"}) {
    // PrintToString escapes control and malformed bytes, which keeps the failure message readable.
    EXPECT_FALSE(is_safe_relative_path(path)) << testing::PrintToString(std::string(path));
  }
}

TEST(SafePath, KeysFoldCaseAndSeparators) {
  EXPECT_EQ(path_key("Bin\\App.EXE"), "bin/app.exe");
  EXPECT_EQ(path_key("Bin/App.exe"), path_key("bin\\app.EXE"));
  // Folding reaches beyond ASCII, to Cyrillic and accented Latin letters.
  EXPECT_EQ(path_key("ДАННЫЕ/ÄPP"), "данные/äpp");
  EXPECT_EQ(unsafe_path_text("../x"), "payload path is unsafe: ../x");
}

}  // namespace
}  // namespace velmor::bundle
