/*
 * Checks how command-line words and the installer's own file name become InstallerOptions. Most
 * tests go through parse or parse_named; those that need the raw result or an error call the
 * parser directly. A rejected value or unknown word is not an error but an entry in notes, so many
 * checks compare the notes as well as the fields. The last tests hand parsed options to the two
 * functions that adjust them afterwards, one dropping the silent flag and the other appending
 * notes.
 */
#include "installer-app/options.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using base::OsString;

// Uses EXPECT_TRUE because a fatal gtest assertion cannot stand in a function that returns a
// value. The default options let the calling test run on after the recorded failure.
InstallerOptions parse(std::vector<std::string> args) {
  auto o = parse_options_from_strings(args);
  EXPECT_TRUE(o);
  return o ? *o : InstallerOptions{};
}

// Takes the executable's path as plain text, so a test can try names that the running test program
// does not have.
InstallerOptions parse_named(std::vector<std::string> args, const std::string& exe) {
  std::vector<OsString> os;
  for (const auto& a : args) os.push_back(base::utf8_to_os(a));
  auto o = parse_options_with_executable(os, std::filesystem::path(base::utf8_to_os(exe)));
  EXPECT_TRUE(o);
  return o ? *o : InstallerOptions{};
}

// Each pair is settled by its last word: --startup then --no-startup gives No, --no-launch then
// --launch gives Yes.
TEST(Options, FlagsAndLaterOccurrencesWin) {
  auto o = parse({"--startup", "--no-startup", "--desktop-shortcut", "--no-launch", "--launch"});
  EXPECT_EQ(o.startup, TriState::No);
  EXPECT_EQ(o.desktop_shortcut, TriState::Yes);
  EXPECT_EQ(o.launch, TriState::Yes);
  EXPECT_FALSE(o.silent);
  EXPECT_TRUE(o.notes.empty());
  EXPECT_FALSE(o.in_place_update);
}

// The implied launch follows the final silent state. With --silent --interactive, silent ends
// false and launch stays Unset instead of keeping a Yes from the first word.
TEST(Options, SilentImpliesLaunchUnlessToldOtherwise) {
  EXPECT_EQ(parse({"--silent"}).launch, TriState::Yes);
  EXPECT_EQ(parse({"--silent", "--no-launch"}).launch, TriState::No);
  auto o = parse({"--silent", "--interactive"});
  EXPECT_FALSE(o.silent);
  EXPECT_EQ(o.launch, TriState::Unset);
}

// --quiet is a silent run that --interactive, before or after it, cannot
// make interactive again.
TEST(Options, QuietIsSilentWhateverComesWithIt) {
  for (const auto& words :
       {std::vector<std::string>{"--quiet"}, {"--interactive", "--quiet"}, {"--quiet", "--interactive"}}) {
    const auto o = parse_options_from_strings(words).value();
    EXPECT_TRUE(o.quiet) << words.size();
    EXPECT_TRUE(o.silent) << words.size();
    EXPECT_EQ(o.launch, TriState::Yes) << words.size();
  }
}

// Limits are tried on both sides where they matter: a promotion of 4096 characters passes and one
// of 4097 is noted, and process id 4294967296 is one more than 32 bits can hold. Option names are
// case-sensitive, so --SILENT is noted as an unknown word, and so is the stray x after it.
TEST(Options, ValuesAreCheckedAndBadOnesBecomeNotes) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> notes;
  } cases[] = {
      {{"--channel", "0123"}, {}},
      {{"--channel", "12345678901234567"}, {"--channel (missing or invalid value)"}},
      {{"--channel", "12a"}, {"--channel (missing or invalid value)"}},
      {{"--channel"}, {"--channel (missing or invalid value)"}},
      {{"--wait-pid", "0"}, {"--wait-pid (missing or invalid value)"}},
      {{"--wait-pid", "-5"}, {"--wait-pid (missing or invalid value)"}},
      {{"--wait-pid", "4294967296"}, {"--wait-pid (missing or invalid value)"}},
      {{"--wait-pid", "+"}, {"--wait-pid (missing or invalid value)"}},
      {{"--wait-pid", " 42"}, {"--wait-pid (missing or invalid value)"}},
      {{"--promotion", std::string(4096, 'p')}, {}},
      {{"--promotion", std::string(4097, 'p')}, {"--promotion (missing or invalid value)"}},
      {{"--promotion", "a\tb"}, {"--promotion (missing or invalid value)"}},
      {{"--baidu-token", ""}, {"--baidu-token (missing or invalid value)"}},
      {{"--SILENT", "x", "--silent"}, {"--SILENT", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.args).notes, c.notes) << testing::PrintToString(c.args);

  // The channel stays text, so its leading zero survives. The process id becomes a number, so +42
  // reads as 42.
  EXPECT_EQ(parse({"--channel", "0123"}).channel, "0123");
  EXPECT_EQ(parse({"--wait-pid", "+42"}).wait_process_id, 42u);
  EXPECT_EQ(parse({"--wait-pid", "4294967295"}).wait_process_id, 4294967295u);
  EXPECT_EQ(parse({"--baidu-token", "令牌"}).token, "令牌");
  // An invalid value keeps the earlier one.
  EXPECT_EQ(parse({"--channel", "7", "--channel", "x"}).channel, "7");
}

// A value option consumes the next argument whatever it looks like.
TEST(Options, ValueIsConsumedEvenWhenItLooksLikeAnOption) {
  // --channel swallows --silent, finds it invalid and notes only itself. The swallowed word is not
  // parsed again, so silent stays false.
  auto o = parse({"--channel", "--silent"});
  EXPECT_FALSE(o.channel);
  EXPECT_FALSE(o.silent);
  EXPECT_EQ(o.notes, std::vector<std::string>{"--channel (missing or invalid value)"});
  // A directory value has no such format check, so the same word is accepted as a path.
  auto d = parse({"--install-dir", "--silent"});
  EXPECT_EQ(d.install_directory, std::filesystem::path("--silent"));
  EXPECT_FALSE(d.silent);
}

// A missing channel value only leaves a note, but a missing directory stops the parse, even with a
// valid --silent before it.
TEST(Options, InstallDirWithoutValueIsTheOnlyError) {
  auto o = parse_options_from_strings(std::vector<std::string>{"--silent", "--install-dir"});
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().option, "--install-dir");
  EXPECT_EQ(o.error().text(), "参数 --install-dir 缺少值");
}

// The first word is --silent plus one unit that is not valid Unicode, so a parser that dropped the
// bad unit before comparing would wrongly turn silent on. In the note that unit becomes U+FFFD,
// the bytes EF BF BD in UTF-8.
TEST(Options, InvalidUnicodeNeverMatchesAndIsNotedLossily) {
#ifdef _WIN32
  // On Windows the bad units are surrogates without their partner: a high one here, a low one in
  // the value below.
  OsString bad = L"--silent";
  bad.push_back(wchar_t(0xD800));
  const OsString bad_value = {L'1', wchar_t(0xDC00)};
#else
  const OsString bad = "--silent\xFF";
  const OsString bad_value = "1\xFF";
#endif
  std::vector<OsString> args = {bad, base::utf8_to_os("--channel"), bad_value, base::utf8_to_os("--install-dir"),
                                bad_value};
  auto o = parse_options(args);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->silent);
  EXPECT_EQ(o->notes, (std::vector<std::string>{"--silent\xEF\xBF\xBD", "--channel (missing or invalid value)"}));
  EXPECT_EQ(o->install_directory->native(), bad_value);  // kept as the system gave it
}

// Where the backslash is not a path separator, the whole string is the file name; the expected
// channel and token are the same either way.
TEST(Options, FileNameCarriesChannelAndToken) {
  auto o = parse_named({}, "C:\\Downloads\\velmor@10001&abc.EXE");
  EXPECT_EQ(o.channel, "10001");
  EXPECT_EQ(o.token, "abc");
  // The command line wins over the name.
  o = parse_named({"--channel", "7", "--baidu-token", "t"}, "velmor@10001&abc.exe");
  EXPECT_EQ(o.channel, "7");
  EXPECT_EQ(o.token, "t");

  // A bad channel drops the token too: 10001x&abc gives neither. The first & after the channel
  // starts the token, so a&b stays whole, and only the last extension is removed, so abc.tar.exe
  // leaves abc.tar.
  struct Case {
    const char* name;
    std::optional<std::string> channel, token;
  } cases[] = {
      {"velmor@10001x&abc.exe", std::nullopt, std::nullopt},
      {"velmor@10001.exe", "10001", std::nullopt},
      {"velmor@10001&.exe", "10001", std::nullopt},
      {"velmor@10001&a&b.exe", "10001", "a&b"},
      {"velmor@@10001&abc.exe", std::nullopt, std::nullopt},
      {"velmor&x@10001.exe", std::nullopt, std::nullopt},
      {"a@1@2.exe", std::nullopt, std::nullopt},
      {"velmor@12345678901234567.exe", std::nullopt, std::nullopt},
      {"velmor@10001&abc.msi", std::nullopt, std::nullopt},
      {"velmor@10001&abc", std::nullopt, std::nullopt},
      {"velmor@10001&abc.tar.exe", "10001", "abc.tar"},
      {"维尔莫@95001&令牌.exe", "95001", "令牌"},
      {"..", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The directory prefix makes sure that the name is taken from the last path component.
    auto p = parse_named({}, std::string("dir/") + c.name);
    EXPECT_EQ(p.channel, c.channel) << c.name;
    EXPECT_EQ(p.token, c.token) << c.name;
  }
}

// The result tells whether there was a silent flag to clear, so a second call on the same options
// returns false.
TEST(Options, OnlineInstallerDropsSilent) {
  auto o = parse({"--silent"});
  EXPECT_TRUE(clear_silent_for_online_installer(o));
  EXPECT_FALSE(o.silent);
  EXPECT_FALSE(clear_silent_for_online_installer(o));
}

// A lone --silent yields two notes, because parsing had already set launch to Yes for it.
TEST(Options, InPlaceUpdateNotesEveryIgnoredOption) {
  auto silent = parse({"--silent"});
  add_in_place_update_notes(silent);
  EXPECT_EQ(silent.notes,
            (std::vector<std::string>{"--launch/--no-launch (in-place update)", "--silent (in-place update)"}));

  // The parser's own note for x stays first and the new ones follow it. --wait-pid gets no note
  // and keeps its value.
  auto all = parse({"x", "--install-dir", "d", "--channel", "1", "--promotion", "p", "--baidu-token", "t",
                    "--no-startup", "--desktop-shortcut", "--wait-pid", "9"});
  add_in_place_update_notes(all);
  EXPECT_EQ(all.notes, (std::vector<std::string>{"x", "--install-dir (in-place update)", "--channel (in-place update)",
                                                 "--promotion (in-place update)", "--baidu-token (in-place update)",
                                                 "--startup/--no-startup (in-place update)",
                                                 "--desktop-shortcut/--no-desktop-shortcut (in-place update)"}));
  EXPECT_EQ(all.wait_process_id, 9u);
}

}  // namespace
}  // namespace velmor::app
