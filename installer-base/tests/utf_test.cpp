/*
 * Exercises the conversions between UTF-8, UTF-16 and OsString. The strict forms fail at the first
 * bad unit, while the lossy ones put U+FFFD in its place.
 */
#include "installer-base/utf.hpp"

#include <gtest/gtest.h>

#include "installer-base/os_string.hpp"

namespace velmor::base {
namespace {

TEST(Utf, RoundTripsChineseAndAstralText) {
  const std::string text = "维尔莫 \xF0\x9F\x98\x80 a";
  auto wide = utf8_to_utf16(text);
  ASSERT_TRUE(wide);
  // Three Chinese characters, two blanks and the "a" take one unit each, the emoji two: 3 + 2 + 1
  // + 2 = 8.
  EXPECT_EQ(wide->size(), 8u);  // the emoji is a surrogate pair
  EXPECT_EQ(utf16_to_utf8(*wide).value(), text);
}

// Each of these is ill-formed UTF-8 and must be refused, not mangled.
TEST(Utf, RefusesIllFormedUtf8) {
  // In order: an overlong NUL, an encoded surrogate, a value above U+10FFFF, a cut-off sequence, a
  // byte UTF-8 never uses, and a lone continuation byte.
  for (std::string bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "a\xFF", "\x80"}) {
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
    EXPECT_FALSE(utf8_to_utf16(bad)) << testing::PrintToString(bad);
  }
  EXPECT_EQ(utf8_to_utf16("ab\xFF").error(), "invalid UTF-8 at byte 2");
}

TEST(Utf, RefusesUnpairedSurrogates) {
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  EXPECT_EQ(utf16_to_utf8(lone).error(), "invalid UTF-16 at code unit 1");
  EXPECT_EQ(utf16_to_utf8_lossy(lone),
            "a\xEF\xBF\xBD"
            "b");
  // Low before high forms no pair, so each unit is replaced separately.
  const std::u16string reversed = {char16_t(0xDC00), char16_t(0xD800)};
  EXPECT_EQ(utf16_to_utf8_lossy(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Utf, LossyReplacesEachInvalidRun) {
  EXPECT_EQ(utf8_lossy("a\xFF\x80z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_lossy("维"), "维");
}

TEST(OsString, ConvertsValidAndReportsInvalid) {
  EXPECT_EQ(os_to_utf8(utf8_to_os("安装 dir")).value(), "安装 dir");
#ifdef _WIN32
  const OsString bad = {L'x', wchar_t(0xDC01)};
#else
  const OsString bad = "x\xFF";
#endif
  EXPECT_FALSE(os_to_utf8(bad));
  EXPECT_EQ(os_to_utf8_lossy(bad), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmor::base
