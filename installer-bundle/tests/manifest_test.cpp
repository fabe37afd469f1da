#include "installer-bundle/manifest.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "velmor-test/temp_directory.hpp"

namespace velmor::bundle {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

// 64 hexadecimal digits, the length a sha256 must have; the validation rows below try 63 and 65.
const std::string kHash(64, 'a');

// The baseline that the tests edit. Besides being valid it shows what is tolerated: a backslash as
// separator, a non-ASCII name and a hash in upper case. Rows below rely on its two files and on
// velmor.exe being the first.
json valid_manifest() {
  return json{
      {"schemaVersion", 1},
      {"productId", "velmor"},
      {"version", "6.0.2"},
      {"architecture", "x64"},
      {"entryExecutable", "velmor.exe"},
      {"receiptFileName", ".velmor-install-receipt.json"},
      {"files", json::array({json{{"path", "velmor.exe"}, {"size", 10}, {"sha256", kHash}},
                             json{{"path", "bin\\维尔莫.dll"}, {"size", 5}, {"sha256", std::string(64, 'F')}}})}};
}

std::string error_of(const json& doc) {
  auto m = parse_manifest(doc.dump());
  return m ? "ok" : m.error();
}

json file(const std::string& path, std::uint64_t size = 1, const std::string& hash = kHash) {
  return json{{"path", path}, {"size", size}, {"sha256", hash}};
}

TEST(Manifest, ParsesAndTotalsAValidManifest) {
  // The indented form also shows that white space between values is accepted.
  auto m = parse_manifest(valid_manifest().dump(2));
  ASSERT_TRUE(m) << m.error();
  // The sum of the two declared sizes, 10 + 5.
  EXPECT_EQ(m->total_size, 15u);
  EXPECT_EQ(m->manifest.files[1].path, "bin\\维尔莫.dll");  // kept as written
  EXPECT_EQ(m->manifest.version, "6.0.2");
}

// Each row edits the valid manifest and names the first rule it breaks.
const std::pair<std::function<void(json&)>, std::string> kValidationCases[] = {
    {[](json& m) {
       // Breaks three rules at once; only the schema version is reported, which fixes it as the
       // first check.
       m["schemaVersion"] = 2;
       m["productId"] = " ";
       m["files"] = json::array();
     },
     "payload manifest schema version must be 1"},
    {[](json& m) { m["productId"] = "   "; }, "payload manifest field productId must not be empty"},
    {[](json& m) { m["version"] = "\t\xE3\x80\x80"; }, "payload manifest field version must not be empty"},
    {[](json& m) { m["entryExecutable"] = "../velmor.exe"; }, "payload path is unsafe: ../velmor.exe"},
    {[](json& m) { m["receiptFileName"] = "C:receipt"; }, "payload path is unsafe: C:receipt"},
    {[](json& m) { m["files"].push_back(file("a//b")); }, "payload path is unsafe: a//b"},
    {[](json& m) {
       // The two names differ in case and in separator, yet count as one path. The error quotes
       // the later spelling.
       m["files"].push_back(file("Bin/App.exe"));
       m["files"].push_back(file("bin\\app.EXE"));
     },
     "payload path is duplicated: bin\\app.EXE"},
    {[](json& m) {
       // The first file implies a directory Data, and the second is a file of that name. The error
       // quotes the directory as the first path spells it.
       m["files"].push_back(file("Data\\x.bin"));
       m["files"].push_back(file("data"));
     },
     "payload path is duplicated: Data"},
    // Folding changes the length of "İ" and makes the sigma final: the
    // directory is still found under its file.
    {[](json& m) {
       // In UTF-8 "İ" takes two bytes and its folded form three, so a length measured on the
       // folded path does not fit the original. The error must still quote the directory exactly
       // as written.
       m["files"].push_back(file("İ/ΟΔΟΣ/x.bin"));
       m["files"].push_back(file("i̇/οδος"));
     },
     "payload path is duplicated: İ/ΟΔΟΣ"},
    {[](json& m) { m["files"].push_back(file("g", 1, std::string(63, 'a') + "g")); },
     "payload sha256 is invalid for: g"},
    {[](json& m) { m["files"].push_back(file("short", 1, std::string(63, 'a'))); },
     "payload sha256 is invalid for: short"},
    {[](json& m) { m["files"].push_back(file("long", 1, std::string(65, 'a'))); },
     "payload sha256 is invalid for: long"},
    {[](json& m) {
       // 2^63 + 2^63 is 2^64, one more than 64 bits hold, though both sizes are valid alone.
       m["files"] = json::array({file("velmor.exe", 1ull << 63), file("b", 1ull << 63)});
     },
     "payload total size overflowed"},
    {[](json& m) { m["entryExecutable"] = "other.exe"; }, "entry executable is missing from payload: other.exe"},
    {[](json& m) {
       m["receiptFileName"] = ".receipt.json";
       m["files"].push_back(file(".Receipt.JSON"));
     },
     "install receipt collides with a payload file: .receipt.json"},
    {[](json& m) { m["entryExecutable"] = "VELMOR.EXE"; }, "ok"},
    // Only files collide with the receipt, not the directories they imply.
    {[](json& m) { m["receiptFileName"] = "bin"; }, "ok"},
    {[](json& m) {
       // The largest total that still fits. The other size must become 0, as its usual 5 would
       // overflow the sum.
       m["files"][0]["size"] = 18446744073709551615ull;
       m["files"][1]["size"] = 0;
     },
     "ok"},
};

TEST(Manifest, ValidationErrorsInOrder) {
  for (const auto& [edit, expected] : kValidationCases) {
    // A fresh document for each row, so that edits do not add up.
    auto doc = valid_manifest();
    edit(doc);
    EXPECT_EQ(error_of(doc), expected) << doc.dump();
  }
}

// NTFS takes two names for one when their UTF-16 units upper-case alike
// (its $UpCase table), which the lower-case path key does not see for these.
TEST(Manifest, NamesThatNtfsTakesForOneAreDuplicates) {
  const struct {
    std::string first, second;
  } same_on_ntfs[] = {
      {"ſetup.dll", "setup.dll"},     // long s: upper S
      {"fıle.txt", "file.txt"},       // dotless i: upper I
      {"dir/oδος", "dir/oδοσ"},       // final and medial sigma: upper Σ
      {"aΣ/x", "aσ/x"},               // the path key makes the capital final
      {"µ.bin", "μ.bin"},             // micro sign and mu: upper Μ
      {"ϐeta", "βeta"},               // beta symbol: upper Β
      {"data\\ſ.ini", "DATA/S.INI"},  // with the separators and ASCII case
  };
  for (const auto& [first, second] : same_on_ntfs) {
    auto files = valid_manifest();
    files["files"].push_back(file(first));
    files["files"].push_back(file(second));
    EXPECT_EQ(error_of(files), "payload path is duplicated: " + second) << first;
    // A file and the directory of another, one name on NTFS.
    auto nested = valid_manifest();
    nested["files"].push_back(file(second + "/inner.bin"));
    nested["files"].push_back(file(first));
    EXPECT_EQ(error_of(nested), "payload path is duplicated: " + second) << first;
    // The receipt would be overwritten by the payload file.
    auto receipt = valid_manifest();
    receipt["receiptFileName"] = second;
    receipt["files"].push_back(file(first));
    EXPECT_EQ(error_of(receipt), "install receipt collides with a payload file: " + second) << first;
  }
  // NTFS keeps the first two apart, but the path key has always folded them:
  // still refused. No simple mapping joins the last two, for either key.
  const struct {
    std::string first, second, error;
  } others[] = {
      {"\u212Aelvin", "kelvin", "payload path is duplicated: kelvin"},  // Kelvin sign: lower k, upper itself
      {"\U00010400.txt", "\U00010428.txt", "payload path is duplicated: \U00010428.txt"},  // supplementary
      {"ss.txt", "ß.txt", "ok"},
  };
  for (const auto& [first, second, error] : others) {
    auto files = valid_manifest();
    files["files"].push_back(file(first));
    files["files"].push_back(file(second));
    EXPECT_EQ(error_of(files), error) << first;
  }
}

TEST(Manifest, FileCountLimit) {
  auto doc = valid_manifest();
  doc["files"] = json::array();
  // The first name is the entry executable, since a list without it would be refused for another
  // reason. The rest are numbered to stay distinct.
  for (int i = 0; i < 100000; ++i) doc["files"].push_back(file(i == 0 ? "velmor.exe" : "f" + std::to_string(i)));
  EXPECT_EQ(error_of(doc), "ok");
  doc["files"].push_back(file("one-more"));
  EXPECT_EQ(error_of(doc), "payload contains too many files");
}

TEST(Manifest, ReaderIsStrict) {
  // These are refused while the JSON is being read, before the validation rules run. The last
  // value is 2^32, one past the range of an unsigned 32-bit number.
  const std::function<void(json&)> cases[] = {
      [](json& m) { m["architecture"] = "x86"; },
      [](json& m) { m["architecture"] = "X64"; },
      [](json& m) { m["extra"] = 1; },
      [](json& m) { m["files"][0]["mode"] = 420; },
      [](json& m) { m.erase("version"); },
      [](json& m) { m["files"][0]["size"] = -1; },
      [](json& m) { m["schemaVersion"] = 4294967296ull; },
  };
  for (const auto& edit : cases) {
    auto doc = valid_manifest();
    edit(doc);
    const auto error = error_of(doc);
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << doc.dump() << " -> " << error;
  }
  EXPECT_NE(parse_manifest(valid_manifest().dump() + " {}").error().find("trailing characters"), std::string::npos);
  const auto dup = R"({"schemaVersion":1,"schemaVersion":1})";
  // Column 34 is the closing quote of the second key: the brace is column 1, the first pair and
  // its comma end at 19, and the key with its quotes fills 20 to 34. The missing fields are not
  // reported, because the duplicate comes first.
  EXPECT_EQ(parse_manifest(dup).error(), "duplicate field `schemaVersion` at line 1 column 34");
}

TEST(Manifest, IdentityIsComparedExactly) {
  auto m = parse_manifest(valid_manifest().dump()).value().manifest;
  const ManifestIdentity identity{"velmor", "velmor.exe", ".velmor-install-receipt.json"};
  EXPECT_TRUE(check_manifest_identity(m, identity));
  // parse_manifest accepts this spelling for the entry executable, because payload paths match
  // across case; the identity check does not.
  m.entry_executable = "VELMOR.EXE";
  EXPECT_EQ(check_manifest_identity(m, identity).error(),
            "payload manifest identity does not match application configuration");
  // Parsed again to undo the edit. Version and architecture are not part of the identity, so
  // changing them must not matter.
  m = parse_manifest(valid_manifest().dump()).value().manifest;
  m.version = "0";
  m.architecture = "anything";
  EXPECT_TRUE(check_manifest_identity(m, identity));
  m.product_id = "velmor-dev";
  EXPECT_FALSE(check_manifest_identity(m, identity));
}

class ManifestFileTest : public testing::Test {
 protected:
  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  test_support::TempDirectory temp_{"manifest"};
  // Refers into temp_ and must stay declared after it, since members are initialised in order of
  // declaration.
  const fs::path& dir_ = temp_.path();
};

// The limit is exact: 16 MiB reads, one byte more does not.
TEST_F(ManifestFileTest, SizeLimitIsExact) {
  auto text = valid_manifest().dump();
  // Trailing spaces are valid JSON white space, so the padding changes the size and nothing else.
  text.resize(kMaxManifestFileSize, ' ');
  auto m = load_manifest(write("exact.json", text));
  EXPECT_TRUE(m) << m.error();
  text.push_back(' ');
  EXPECT_EQ(load_manifest(write("over.json", text)).error(),
            "payload manifest must be a regular file no larger than 16 MiB");
}

TEST_F(ManifestFileTest, RefusesDirectoriesLinksAndMissingFiles) {
  const auto real = write("real.json", valid_manifest().dump());
  EXPECT_TRUE(load_manifest(real));
  fs::create_directory(dir_ / "dir.json");
  EXPECT_EQ(load_manifest(dir_ / "dir.json").error(), "payload manifest must be a regular file no larger than 16 MiB");
  // A missing file gives the system's error, not the text about regular files.
  EXPECT_TRUE(load_manifest(dir_ / "absent.json").error().ends_with("(os error 2)"));
  std::error_code ec;
  fs::create_symlink(real, dir_ / "link.json", ec);
  // Creating links can need special rights. The skip leaves the test here, so the checks that need
  // no link come before it.
  if (ec) GTEST_SKIP() << "symbolic links unavailable: " << ec.message();
  // The target itself loaded above, so the refusal is due to the link.
  EXPECT_EQ(load_manifest(dir_ / "link.json").error(), "payload manifest must be a regular file no larger than 16 MiB");
}

}  // namespace
}  // namespace velmor::bundle
