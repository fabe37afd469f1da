/*
 * Checks the install receipt from its validation rules to its file on disk. The helpers at the top
 * build one valid receipt; tests alter a copy and compare the exact message or text that results.
 * The same receipt is also spelled out by hand as JSON, so the serialiser and the file writer are
 * measured against text they did not make. The file tests share a temporary directory opened as a
 * held directory.
 */
#include "installer-platform/receipt.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "installer-base/os_string.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// The second path carries a backslash and non-ASCII letters, so the JSON tests cover escaping as
// well as raw UTF-8.
bundle::PayloadManifest manifest() {
  bundle::PayloadManifest m;
  m.schema_version = 1;
  m.product_id = "velmor";
  m.version = "6.0.2";
  m.architecture = "x64";
  m.entry_executable = "velmor.exe";
  m.receipt_file_name = ".velmor-install-receipt.json";
  m.files = {{"velmor.exe", 10, std::string(64, 'a')}, {"bin\\数据.dll", 5, std::string(64, 'b')}};
  return m;
}

// The key has to end in the manifest's product id, velmor; changing one without the other makes
// the receipt invalid.
const ReceiptRegistration kRegistration{"10001", "维尔莫",
                                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor"};

// The receipt's own file name must be among the generated files, or validation fails. The schema
// version is left at its default, which the expected JSON shows to be 2.
InstallReceipt receipt() {
  InstallReceipt r;
  r.generated_files = {".velmor-install-receipt.json", "state.channel.dat", "state.install.json", "state.seo.dat"};
  r.install_location = "C:\\Program Files\\Velmor";
  r.manifest = manifest();
  r.registration = kRegistration;
  return r;
}

std::string error_of(const InstallReceipt& r) {
  auto s = validate_receipt(r);
  return s ? "ok" : s.error();
}

// Each row changes one thing of a valid receipt and names the first rule it breaks.
TEST(Receipt, ValidationRulesInOrder) {
  // Near misses stand beside accepted values: ".." in a location is refused but "." passes, and a
  // display name of 120 letters passes where 121 fails as a shortcut name.
  const std::pair<std::function<void(InstallReceipt&)>, std::string> cases[] = {
      {[](auto& r) {
         // Two rules are broken at once; the message names the schema version, so that has to be
         // checked before the location.
         r.schema_version = 1;
         r.install_location = "x";
       },
       "schema version must be 2"},
      {[](auto& r) { r.manifest.schema_version = 2; }, "payload manifest schema version must be 1"},
      {[](auto& r) { r.install_location = "C:\\Program Files\\..\\x"; },
       "install location must be an absolute normalized path"},
      {[](auto& r) { r.install_location = "C:a"; }, "install location must be an absolute normalized path"},
      {[](auto& r) { r.install_location = "\\a"; }, "install location must be an absolute normalized path"},
      {[](auto& r) { r.install_location = "C:\\a\\.\\b"; }, "ok"},
      {[](auto& r) { r.generated_files.push_back("../x"); }, "payload path is unsafe: ../x"},
      {[](auto& r) {
         // Names that differ only in case count as one, and the message gives the later one. The
         // receipt file stays in the list so that its own rule is not broken too.
         r.generated_files = {".velmor-install-receipt.json", "State.Install.json", "state.install.json"};
       },
       "generated path is duplicated: state.install.json"},
      {[](auto& r) {
         // The long s (U+017F) has S as its capital, so the comparison must fold case beyond
         // ASCII; lower-casing alone would leave the two names different.
         r.generated_files = {".velmor-install-receipt.json", "ſtate.install.json", "state.install.json"};
       },
       "generated path is duplicated: state.install.json"},
      {[](auto& r) { r.generated_files = {"state.channel.dat"}; }, "generated paths must own the receipt file"},
      {[](auto& r) { r.registration.channel = " "; }, "channel is invalid"},
      {[](auto& r) { r.registration.display_name = "a\tb"; }, "display name is invalid"},
      {[](auto& r) { r.registration.uninstall_registry_key = ""; }, "uninstall registry key is invalid"},
      {[](auto& r) { r.registration.display_name = std::string(121, 'a'); },
       "shortcut name is unsafe: " + std::string(121, 'a')},
      {[](auto& r) { r.registration.display_name = std::string(120, 'a'); }, "ok"},
      {[](auto& r) { r.registration.display_name = "Velmor."; }, "shortcut name is unsafe: Velmor."},
      {[](auto& r) { r.registration.display_name = "a/b"; }, "shortcut name is unsafe: a/b"},
      {[](auto& r) {
         r.registration.uninstall_registry_key = "software\\MICROSOFT\\windows\\CurrentVersion\\UNINSTALL\\VELMOR";
       },
       "ok"},
      {[](auto& r) { r.registration.uninstall_registry_key = "SOFTWARE\\Velmor\\velmor"; },
       "uninstall registry key does not match the product"},
      {[](auto& r) {
         // The last part of the key must equal the product id, not merely begin with it.
         r.registration.uninstall_registry_key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor-dev";
       },
       "uninstall registry key does not match the product"},
  };
  for (const auto& [change, expected] : cases) {
    auto r = receipt();
    change(r);
    EXPECT_EQ(error_of(r), expected);
  }
}

// receipt()'s text, its location written as `location` (JSON-escaped by the caller).
std::string receipt_text(std::string_view location) {
  return "{\"generatedFiles\":[\".velmor-install-receipt.json\",\"state.channel.dat\",\"state.install.json\","
         "\"state.seo.dat\"],\"installLocation\":\"" +
         std::string(location) +
         "\",\"manifest\":{\"architecture\":"
         "\"x64\",\"entryExecutable\":\"velmor.exe\",\"files\":[{\"path\":\"velmor.exe\",\"sha256\":\"" +
         std::string(64, 'a') + "\",\"size\":10},{\"path\":\"bin\\\\数据.dll\",\"sha256\":\"" + std::string(64, 'b') +
         "\",\"size\":5}],\"productId\":\"velmor\",\"receiptFileName\":\".velmor-install-receipt.json\","
         "\"schemaVersion\":1,\"version\":\"6.0.2\"},\"registration\":{\"channel\":\"10001\",\"displayName\":"
         "\"维尔莫\",\"uninstallRegistryKey\":\"SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\"
         "velmor\"},\"schemaVersion\":2}";
}

TEST(Receipt, SerialisedFormHasItsFixedKeyOrder) {
  const auto text = serialize_receipt(receipt());
  EXPECT_EQ(text, receipt_text("C:\\\\Program Files\\\\Velmor"));
  auto back = parse_receipt(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, receipt());
}

TEST(Receipt, ReaderIsStrict) {
  auto doc = serialize_receipt(receipt());
  // Drops the closing brace, adds a field and closes the object again, so the text stays
  // well-formed JSON and only the unknown field is wrong.
  EXPECT_NE(parse_receipt(doc.substr(0, doc.size() - 1) + ",\"extra\":1}").error().find("unknown field `extra`"),
            std::string::npos);
  EXPECT_NE(parse_receipt(doc + "x").error().find("trailing characters"), std::string::npos);
  // replace() edits doc itself, so this check has to come last. The 17 characters replaced are the
  // receipt's own version; the manifest's is already 1 and does not match the search.
  EXPECT_EQ(parse_receipt(doc.replace(doc.rfind("\"schemaVersion\":2"), 17, "\"schemaVersion\":1")).error(),
            "schema version must be 2");
}

// Only the last extension is replaced: a.b.txt gives a.b.json.pending. A leading dot starts no
// extension, so .receipt keeps its whole name.
TEST(Receipt, PendingNameReplacesTheExtension) {
  EXPECT_EQ(receipt_pending_path("d/.velmor-install-receipt.json").filename(), ".velmor-install-receipt.json.pending");
  EXPECT_EQ(receipt_pending_path("d/receipt").filename(), "receipt.json.pending");
  EXPECT_EQ(receipt_pending_path("d/.receipt").filename(), ".receipt.json.pending");
  EXPECT_EQ(receipt_pending_path("d/a.b.txt").filename(), "a.b.json.pending");
}

class ReceiptFileTest : public ::testing::Test {
 protected:
  // The order of these members matters: dir_ refers into temp_, and held_ is opened from dir_.
  // Destruction runs in reverse, so held_ goes before the directory it holds.
  test_support::TempDirectory temp_{"receipt"};
  const fs::path& dir_ = temp_.path();
  base::HeldDirectory held_ = base::HeldDirectory::open(dir_).value();
};

#ifdef _WIN32
TEST_F(ReceiptFileTest, WrittenReceiptReadsBackEqual) {
  // No location is passed in; the receipt must take it from the held directory, which is why the
  // expected value below is dir_.
  ASSERT_TRUE(write_receipt(held_, manifest(), kRegistration));
  // The expectation written out, not made by the code that writes.
  const std::string location = base::os_to_utf8(dir_.native()).value();
  std::string escaped;
  for (const char c : location) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  {
    std::ifstream in(dir_ / ".velmor-install-receipt.json", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), receipt_text(escaped));
  }  // closed: it would keep the rewrite below from replacing the file
  auto expected = receipt();
  expected.install_location = location;
  auto back = load_receipt(dir_ / ".velmor-install-receipt.json");
  // The result has two layers: the outer one fails on an error, the inner one is empty when the
  // file is absent.
  ASSERT_TRUE(back && *back) << (back ? "absent" : back.error());
  EXPECT_EQ(**back, expected);
  EXPECT_FALSE(fs::exists(dir_ / ".velmor-install-receipt.json.pending"));
  // Rewriting replaces the existing receipt.
  auto changed = kRegistration;
  changed.channel = "4227";
  ASSERT_TRUE(write_receipt(held_, manifest(), changed));
  EXPECT_EQ((*load_receipt(dir_ / ".velmor-install-receipt.json"))->registration.channel, "4227");
}
#endif

// Only an absolute Windows path is a valid location; elsewhere the write is refused, and nothing is written.
TEST_F(ReceiptFileTest, InvalidReceiptIsNotWritten) {
  // The manifest's fault must be reported before the location's, because this test also runs where
  // the temporary directory is no valid location.
  auto bad = manifest();
  bad.files.push_back({"velmor.exe", 1, std::string(64, 'c')});
  EXPECT_EQ(write_receipt(held_, bad, kRegistration).error(), "payload path is duplicated: velmor.exe");
  // Neither the receipt nor its pending file may be left behind.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(ReceiptFileTest, LoadDistinguishesAbsentFromBroken) {
  EXPECT_FALSE(load_receipt(dir_ / "absent.json").value());
  fs::create_directory(dir_ / "dir.json");
  EXPECT_EQ(load_receipt(dir_ / "dir.json").error(), "receipt is not a regular file or exceeds 32 MiB");
  auto text = serialize_receipt(receipt());
  // Pads the receipt with spaces to exactly the limit, which must still load; trailing blanks are
  // accepted although other trailing characters are not. One more space below goes over the limit.
  text.resize(kMaxReceiptSize, ' ');
  std::ofstream(dir_ / "exact.json", std::ios::binary) << text;
  auto exact = load_receipt(dir_ / "exact.json");
  EXPECT_TRUE(exact && *exact) << (exact ? "absent" : exact.error());
  text.push_back(' ');
  std::ofstream(dir_ / "over.json", std::ios::binary) << text;
  EXPECT_EQ(load_receipt(dir_ / "over.json").error(), "receipt is not a regular file or exceeds 32 MiB");
  std::ofstream(dir_ / "bad.json", std::ios::binary) << "{\"generatedFiles\": 1}";
  EXPECT_NE(load_receipt(dir_ / "bad.json").error().find(" at line 1 column "), std::string::npos);
}

}  // namespace
}  // namespace velmor::platform
