#include "installer-base/unicode.hpp"

#include <gtest/gtest.h>

namespace velmor::base {
namespace {

TEST(Unicode, LowerCaseUsesTheFullMapping) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Bin/App.EXE", "bin/app.exe"},
      {"ÄÖÜ", "äöü"},
      {"ΣΑΣ", "σας"},             // final sigma at the end of a word
      {"ΟΔΟΣ ΣΑ", "οδος σα"},     // final before a blank, not at a word start
      {"\xC4\xB0", "i\xCC\x87"},  // U+0130 becomes two scalars
      {"ДОМ", "дом"},
      {"维尔莫", "维尔莫"},
      {"\xE2\x84\xAA", "k"},  // KELVIN SIGN
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, TrimsEveryWhiteSpaceCharacter) {
  EXPECT_EQ(trim_white_space(" \t\r\n 80000\n"), "80000");
  EXPECT_EQ(trim_white_space("\xE3\x80\x80x y\xC2\xA0"), "x y");  // ideographic space, no-break space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "a"),
            "\xE2\x80\x8B"
            "a");  // zero width space is not white space
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(Unicode, FindsControlCharactersInBothRanges) {
  EXPECT_TRUE(has_control_character("a\tb"));
  EXPECT_TRUE(has_control_character("a\x7f"));
  EXPECT_TRUE(has_control_character("a\xC2\x85"));  // U+0085
  EXPECT_FALSE(
      has_control_character("a\xC2\xA0"
                            "b"));
  EXPECT_FALSE(has_control_character("维尔莫"));
}

}  // namespace
}  // namespace velmor::base
