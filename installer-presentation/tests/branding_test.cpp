/*
 * Checks how a recorded channel text is cleaned up and how a channel then picks a branding profile
 * by exact list entry, numeric range or default. The fixture loads the active configuration before
 * each test, so a test may rewrite the rules in its own copy. Profile rules are exercised through
 * one helper that returns either the chosen key or the error text.
 */
#include "installer-presentation/branding.hpp"

#include <gtest/gtest.h>

#include <string>

#include "installer-presentation/environments.hpp"

namespace velmor::presentation {
namespace {

class BrandingTest : public testing::Test {
 protected:
  void SetUp() override {
    auto c = load_active_configuration();
    ASSERT_TRUE(c) << c.error();
    config_ = std::move(*c);
  }

  // Folds success and failure into one string, so a case can expect a profile key or an error text
  // in the same way.
  std::string selected(std::string_view channel) {
    auto s = select_profile(config_, channel);
    return s ? s->key : s.error().text();
  }

  ApplicationConfiguration config_;
};

TEST(RecordedChannel, TrimmedValidChannelElseZero) {
  EXPECT_EQ(recorded_channel(std::nullopt), "0");
  EXPECT_EQ(recorded_channel(" 80000\r\n"), "80000");
  EXPECT_EQ(recorded_channel("\xE3\x80\x80"
                             "4227\xC2\xA0"),
            "4227");  // Unicode white space is trimmed too
  // A letter, 17 digits, white space alone, a stray byte and a leading byte order mark each make
  // the whole text count as "0"; no valid part is salvaged.
  for (std::string_view bad : {"80a00", "12345678901234567", " \t\n", "8000\xFF",
                               "\xEF\xBB\xBF"
                               "8000"}) {
    EXPECT_EQ(recorded_channel(bad), "0") << testing::PrintToString(std::string(bad));
  }
  // A file larger than a channel file may be is not one, whatever it starts with.
  EXPECT_EQ(recorded_channel("7" + std::string(kMaxChannelFileSize, ' ')), "0");
  // One digit and kMaxChannelFileSize - 1 spaces make exactly the maximum size, which is still
  // accepted.
  EXPECT_EQ(recorded_channel("7" + std::string(kMaxChannelFileSize - 1, ' ')), "7");
}

TEST_F(BrandingTest, SelectsByListRangeAndDefault) {
  // List entries match as text and ranges as numbers: "04227" misses the entry "4227" and falls to
  // the default, while "080000" still lands in the range that holds 80000. 4294967296 is 2^32, too
  // large for a 32-bit range bound.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "default"},          {"79999", "default"},
      {"80000", "tarnix"},       {"89999", "tarnix"},
      {"90000", "default"},      {"95001", "lumora"},
      {"96000", "lumora"},       {"96001", "default"},
      {"202706", "tarnix"},      {"10001", "tarnix"},
      {"4227", "tarnix"},        {"04227", "default"},
      {"080000", "tarnix"},      {"0000000000095001", "lumora"},
      {"4294967296", "default"},
  };
  for (const auto& [channel, profile] : cases) EXPECT_EQ(selected(channel), profile) << channel;
  const auto s = select_profile(config_, "95500");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->profile, config_.profile("lumora"));
}

TEST_F(BrandingTest, RefusesChannelsThatAreNotDigits) {
  // The trailing space in "8000 " is refused here, since trimming belongs to recorded_channel.
  for (const char* bad : {"", "12345678901234567", "+80000", "8000 "}) {
    EXPECT_EQ(selected(bad), "branding channel match is invalid or ambiguous") << bad;
  }
}

TEST_F(BrandingTest, OverlapsAreAmbiguousOnlyWhereTheyOverlap) {
  config_.branding.profiles["lumora"].match->channel_range = ChannelRange{89000, 96000};
  EXPECT_EQ(selected("89500"), "branding channel match is invalid or ambiguous");
  EXPECT_EQ(selected("85000"), "tarnix");
  EXPECT_EQ(selected("95500"), "lumora");
  // 4227 is in tarnix's list and now in lumora's range too; a list entry does not outrank a range.
  config_.branding.profiles["lumora"].match->channel_range = ChannelRange{4000, 5000};
  EXPECT_EQ(selected("4227"), "branding channel match is invalid or ambiguous");
}

// A 16-digit channel beyond 32 bits can still be chosen by an exact list entry.
TEST_F(BrandingTest, LongChannelsMatchOnlyByList) {
  config_.branding.profiles["lumora"].match->channels = {"9999999999999999"};
  config_.branding.profiles["lumora"].match->channel_range = ChannelRange{0, UINT32_MAX};
  EXPECT_EQ(selected("9999999999999999"), "lumora");
  config_.branding.profiles["lumora"].match->channels.clear();
  // With tarnix's rule gone, only lumora's full 32-bit range is left, and a 16-digit number above
  // it must not wrap into it.
  config_.branding.profiles["tarnix"].match.reset();
  EXPECT_EQ(selected("9999999999999998"), "default");
}

TEST_F(BrandingTest, MissingDefaultFailsOnlyWhenNoRuleMatches) {
  // The default is looked up only once no rule has matched, so 80000 still finds tarnix.
  config_.branding.default_profile = "gone";
  EXPECT_EQ(selected("80000"), "tarnix");
  EXPECT_EQ(selected("1"), "default branding profile does not exist");
}

}  // namespace
}  // namespace velmor::presentation
