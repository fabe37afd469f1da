/*
 * Pins down the built-in configuration document, the rules validation applies to a parsed
 * configuration, and the shapes the reader refuses. Validation cases change the parsed structure
 * directly, while reader cases edit the document as JSON and parse the result, because a wrong
 * type or a missing key cannot be expressed in the structure. Both start from the built-in
 * document, so a case differs from a valid configuration only by its own edit.
 */
#include "installer-presentation/configuration.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

namespace velmor::presentation {
namespace {

using Kind = ConfigurationError::Kind;

// Parses anew on every call, so a caller may change the result without touching another test's.
ApplicationConfiguration builtin() {
  auto c = parse_configuration(builtin_configuration_document());
  EXPECT_TRUE(c) << c.error();
  return *c;
}

TEST(Configuration, BuiltinDocumentIsCrlfTabIndentedAndValid) {
  const auto doc = builtin_configuration_document();
  EXPECT_TRUE(doc.starts_with("{\r\n\t\""));
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (doc[i] != '\n') continue;
    ++line_feeds;
    // The i > 0 test guards the look back at the previous byte when the document starts with a
    // line feed.
    EXPECT_TRUE(i > 0 && doc[i - 1] == '\r') << "bare LF at byte " << i;
    // When the line feed is the last byte, i + 1 equals the size and substr gives an empty view
    // instead of throwing.
    EXPECT_NE(doc.substr(i + 1, 1), " ") << "space indentation at byte " << i;
  }
  // Without a minimum, a document on a single line would pass the loop above with nothing checked.
  EXPECT_GT(line_feeds, 50u);
  // Searched in the raw text with their quotes, so these keys are checked even where the parsed
  // structure is not asked for them.
  for (auto key : {"\"network\"", "\"security\"", "\"assets\"", "\"updaterExecutable\"", "\"maxStoreBytes\""}) {
    EXPECT_NE(doc.find(key), std::string_view::npos) << key;
  }
  const auto c = builtin();
  EXPECT_TRUE(validate_configuration(c));
  EXPECT_EQ(c.installer.application_executable, "velmor.exe");
  // The document's own value, before any environment identity replaces it; loading through an
  // environment gives "Velmor" for production.
  EXPECT_EQ(c.installer.install_directory_name, "velmor");
  EXPECT_EQ(c.installer.uninstall_registry_key, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor");
  EXPECT_EQ(c.installer.user_data_directory_name, "维尔莫");
  EXPECT_TRUE(c.installer.auto_start_by_default);
  EXPECT_EQ(c.storage.selected_download_directory_name, "KelanoDownload");
  ASSERT_EQ(c.branding.profiles.size(), 3u);
  const auto* tarnix = c.profile("tarnix");
  // Fatal, because the lines below dereference the pointer.
  ASSERT_NE(tarnix, nullptr);
  EXPECT_EQ(tarnix->display_name, "赛洛文");
  EXPECT_EQ(tarnix->installer.shortcut_icon, "tarnix/app.ico");
  EXPECT_EQ(tarnix->match->channels, (std::vector<std::string>{"202706", "10001", "4227"}));
  EXPECT_EQ(c.profile("default")->installer.frame_counts, (std::array<std::uint16_t, 4>{43, 43, 40, 40}));
  EXPECT_EQ(c.profile("lumora")->match->channel_range->min, 95001u);
  EXPECT_FALSE(c.profile("default")->match);
  EXPECT_EQ(c.profile("nope"), nullptr);
}

// Each row changes one thing of the built-in configuration and names the
// error validation must report (or none).
struct Case {
  const char* what;
  std::function<void(ApplicationConfiguration&)> change;
  std::optional<ConfigurationError> error;
};
ConfigurationError field(const char* name) { return ConfigurationError(Kind::InvalidField, name); }
// Must stay above the table: objects in one source file are initialised in order, and the rows
// copy this value.
const ConfigurationError kAmbiguous(Kind::InvalidChannelMatch);
// The name rows mark the edges of the Windows device names: "con.txt" is refused because an
// extension does not free the name, while "console" and "com10" merely begin like a device and
// pass. The website rows show that the https scheme is required and compared in lower case.
const Case kValidationCases[] = {
    {"X64", [](auto& c) { c.installer.architecture = "X64"; }, field("architecture")},
    {"logs+LOGS",
     [](auto& c) {
       // The two differ only in case and so count as the same directory, as they would on Windows.
       c.installer.owned_runtime_directories = {"logs", "LOGS"};
     },
     field("ownedRuntimeDirectories")},
    {"logs/old", [](auto& c) { c.installer.owned_runtime_directories = {"logs/old"}; },
     field("ownedRuntimeDirectories")},
    {"no owned", [](auto& c) { c.installer.owned_runtime_directories.clear(); }, std::nullopt},
    {"con.txt", [](auto& c) { c.storage.selected_download_directory_name = "con.txt"; },
     field("selectedDownloadDirectoryName")},
    {"console", [](auto& c) { c.storage.selected_download_directory_name = "console"; }, std::nullopt},
    {"com10", [](auto& c) { c.storage.selected_download_directory_name = "com10"; }, std::nullopt},
    {"unsafe exe", [](auto& c) { c.installer.application_executable = "../velmor.exe"; },
     field("applicationExecutable")},
    {"unsafe data", [](auto& c) { c.installer.user_data_directory_name = "a:b"; }, field("userDataDirectoryName")},
    {"no win32",
     [](auto& c) {
       // Replaces the whole map, which leaves no win32 entry; the error names the platform key as
       // well as the field.
       c.storage.default_download_directories = {{"darwin", "KelanoDownload"}};
     },
     field("defaultDownloadDirectories.win32")},
    {"a\\b", [](auto& c) { c.installer.install_directory_name = "a\\b"; }, field("installer identity")},
    {"http", [](auto& c) { c.installer.website = "http://www.velmor.com/"; }, field("installer identity")},
    {"HTTPS", [](auto& c) { c.installer.privacy_policy_url = "HTTPS://www.velmor.com/"; }, field("installer identity")},
    {"empty company", [](auto& c) { c.installer.company_name.clear(); }, field("installer identity")},
    {"default missing", [](auto& c) { c.branding.default_profile = "gone"; },
     ConfigurationError(Kind::MissingDefaultBrand)},
    // Installer checks come first: a missing default is reported only after them.
    {"both",
     [](auto& c) {
       c.branding.default_profile = "gone";
       c.installer.architecture = "arm64";
     },
     field("architecture")},
    {"../app.ico", [](auto& c) { c.branding.profiles["tarnix"].installer.shortcut_icon = "../app.ico"; },
     field("shortcutIcon")},
    {"frame 0",
     [](auto& c) {
       // One zero among the four counts is enough to refuse the profile.
       c.branding.profiles["default"].installer.frame_counts = {43, 0, 40, 40};
     },
     field("branding profile")},
    {"empty skin", [](auto& c) { c.branding.profiles["lumora"].installer.skin.clear(); }, field("branding profile")},
    {"range 5..5",
     [](auto& c) {
       // Both ends are inclusive, so equal bounds are a range of one channel and valid.
       c.branding.profiles["lumora"].match->channel_range = ChannelRange{5, 5};
     },
     std::nullopt},
    {"range 6..5",
     [](auto& c) {
       c.branding.profiles["lumora"].match->channel_range = ChannelRange{6, 5};
     },
     kAmbiguous},
    {"+7", [](auto& c) { c.branding.profiles["lumora"].match->channels = {"+7"}; }, kAmbiguous},
    {"17 digits", [](auto& c) { c.branding.profiles["lumora"].match->channels = {"12345678901234567"}; }, kAmbiguous},
    {"empty channel", [](auto& c) { c.branding.profiles["lumora"].match->channels = {""}; }, kAmbiguous},
    {"4227 twice", [](auto& c) { c.branding.profiles["lumora"].match->channels = {"4227"}; }, kAmbiguous},
    {"overlapping ranges",
     [](auto& c) {
       // Lies inside tarnix's range, yet validation accepts it: overlapping ranges are reported at
       // selection, and only for a channel that falls in both. A list entry shared by two
       // profiles, as in the row "4227 twice", is refused already here.
       c.branding.profiles["lumora"].match->channel_range = ChannelRange{80000, 80001};
     },
     std::nullopt},
};

TEST(Configuration, ValidationRulesInOrder) {
  for (const auto& row : kValidationCases) {
    auto c = builtin();
    row.change(c);
    const auto result = validate_configuration(c);
    if (row.error) {
      // Fatal, since the next line reads the error, which exists only when validation failed. A
      // row that wrongly passes therefore ends the test, and later rows do not run.
      ASSERT_FALSE(result) << row.what;
      EXPECT_EQ(result.error(), *row.error) << row.what << ": " << result.error().text();
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // on a valid result.
      EXPECT_TRUE(result) << row.what << ": " << result.error().text();
    }
  }
}

TEST(Configuration, ErrorTexts) {
  EXPECT_EQ(ConfigurationError(Kind::MissingDefaultBrand).text(), "default branding profile does not exist");
  EXPECT_EQ(ConfigurationError(Kind::InvalidField, "architecture").text(),
            "installer configuration contains an invalid field: architecture");
  EXPECT_EQ(ConfigurationError(Kind::InvalidChannelMatch).text(), "branding channel match is invalid or ambiguous");
}

// The built-in document edited as JSON, then read again.
std::string edited(const std::function<void(nlohmann::ordered_json&)>& edit) {
  // The ordered variant keeps the document's key order through the round trip.
  auto doc = nlohmann::ordered_json::parse(builtin_configuration_document());
  edit(doc);
  // Indents with one tab but ends lines with a bare LF, so these cases also show that the reader
  // does not depend on CRLF.
  return doc.dump(1, '\t');
}

TEST(Configuration, ReaderRefusesWrongShapes) {
  // The numeric cases sit beyond the field's type: 70000 exceeds the 65535 of a 16-bit frame
  // count, and 4294967296 is one more than a 32-bit bound can hold. Neither may be cut down to
  // fit.
  const std::pair<const char*, std::function<void(nlohmann::ordered_json&)>> cases[] = {
      {"three frames",
       [](auto& d) {
         d["branding"]["profiles"]["default"]["installer"]["frameCounts"] = {43, 43, 40};
       }},
      {"70000 frames", [](auto& d) { d["branding"]["profiles"]["default"]["installer"]["frameCounts"][0] = 70000; }},
      {"missing key", [](auto& d) { d["installer"].erase("website"); }},
      {"string bool", [](auto& d) { d["installer"]["autoStartByDefault"] = "yes"; }},
      {"range too big",
       [](auto& d) { d["branding"]["profiles"]["lumora"]["match"]["channelRange"]["max"] = 4294967296; }},
      {"missing storage", [](auto& d) { d.erase("storage"); }},
  };
  for (const auto& [what, edit] : cases) {
    auto c = parse_configuration(edited(edit));
    ASSERT_FALSE(c) << what;
    // Errors from the reader carry a position in the text, unlike the validation errors, which
    // name a field.
    EXPECT_NE(c.error().find(" at line "), std::string::npos) << c.error();
  }
  // A single byte after the closing brace makes an otherwise valid document fail.
  EXPECT_FALSE(parse_configuration(std::string(builtin_configuration_document()) + "x"));
  EXPECT_FALSE(parse_configuration("{\"branding\": {}, \"branding\": {}}"));
}

TEST(Configuration, NullEmptyAndMissingMatchMeanNoRule) {
  for (auto match : {nlohmann::ordered_json(nullptr), nlohmann::ordered_json::object()}) {
    auto c = parse_configuration(edited([&](auto& d) { d["branding"]["profiles"]["lumora"]["match"] = match; }));
    ASSERT_TRUE(c) << c.error();
    const auto& m = c->profile("lumora")->match;
    // Accepts either outcome, an absent rule or a rule with neither range nor list, because both
    // match no channel.
    EXPECT_TRUE(!m || (!m->channel_range && m->channels.empty()));
    // A profile without a rule is still valid.
    EXPECT_TRUE(validate_configuration(*c));
  }
}

}  // namespace
}  // namespace velmor::presentation
