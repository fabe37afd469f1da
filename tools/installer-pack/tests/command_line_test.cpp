// The command line keeps paths as the system passed them and converts only
// text, which must be valid Unicode.
#include "installer-pack/command_line.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "installer-base/os_string.hpp"
#include "installer-bundle-test/fixtures.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using base::OsString;
using bundle::testing::TempDir;

#ifdef _WIN32
// A lone surrogate has no UTF-8 form, so this string can serve in a path but can never become text
// unchanged.
const OsString kNotUnicode = L"\xD800";  // a lone surrogate
const OsString kReplacement = L"\xFFFD";
#else
// The byte 0xFF occurs nowhere in well-formed UTF-8, so a file name may hold it on a system that
// takes raw bytes, yet it has no text form.
const OsString kNotUnicode = "\xFF";
// U+FFFD in UTF-8, which a lossy conversion puts in place of an invalid part. A name built with it
// is the lossy twin of the same name built with kNotUnicode.
const OsString kReplacement = "\xEF\xBF\xBD";
#endif

OsString os(std::string_view text) { return base::utf8_to_os(text); }

// The parts are joined as OsString before the path is formed, so `odd` reaches the path without
// passing through text. With "stub-" and ".exe" around it, the invalid unit stands before the last
// dot and the extension stays plain.
fs::path named(const fs::path& dir, std::string_view start, const OsString& odd, std::string_view end = "") {
  return dir / (os(start) + odd + os(end));
}

// Binary mode keeps the byte count as given on Windows. The stream is a temporary, so the file is
// closed at the end of the statement and the command can read it at once.
void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the command within the test process and hands it the arguments in the system's own string
// type, so that invalid Unicode reaches it without a shell or a conversion between.
class CommandLineTest : public ::testing::Test {
 protected:
  // The exit code; what the command printed goes to out_ and err_.
  int pack(const std::vector<OsString>& args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Both captures must be running before this call and be collected after it. Each call replaces
    // out_ and err_, so a test that needs earlier output must copy it before it calls pack again.
    const int code = run_command_line(args);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return code;
  }

  // A payload directory at `root`, false when the file system cannot name it.
  static bool make_payload(const fs::path& root) {
    // The error_code overload turns a name the file system rejects into a false return, which lets
    // a test skip instead of failing on an exception.
    std::error_code ec;
    fs::create_directories(root / "bin", ec);
    if (ec) return false;
    // One file lies at the root and one in a subdirectory, so a lost directory level shows when
    // the tree is read back. The second is 70000 bytes, more than 64 KiB.
    write_text(root / "velmor.exe", "MZ client");
    write_text(root / "bin" / "data.bin", std::string(70000, 'd'));
    return true;
  }

  fs::path stub() {
    bundle::testing::write_file(dir_ / "Setup.exe", bundle::testing::make_pe());
    return dir_ / "Setup.exe";
  }

  TempDir dir_;
  std::string out_, err_;
};

// Also the stub, the outputs and the extraction directory carry such a name.
TEST_F(CommandLineTest, PathsThatAreNotValidUnicodeAreUsedAsTheyAre) {
  const auto payload = named(dir_.path(), "payload-", kNotUnicode);
  // The payload comes first because making it tells whether such names work here at all; the rest
  // of the test depends on them.
  if (!make_payload(payload)) GTEST_SKIP() << "this file system cannot name a directory with invalid Unicode";
  const auto odd_stub = named(dir_.path(), "stub-", kNotUnicode, ".exe");
  fs::copy_file(stub(), odd_stub);
  const auto full = named(dir_.path(), "full-", kNotUnicode, ".exe");
  const auto package = named(dir_.path(), "u-", kNotUnicode, ".tar.zst");
  const auto manifest = named(dir_.path(), "m-", kNotUnicode, ".json");

  ASSERT_EQ(pack({os("bundle"), os("--stub"), odd_stub, os("--payload"), payload, os("--version"), os("1.0"),
                  os("--level"), os("3"), os("-o"), full}),
            0)
      << err_;
  ASSERT_EQ(pack({os("update-package"), os("--payload"), payload, os("--version"), os("1.0"), os("--level"), os("3"),
                  os("-o"), package}),
            0)
      << err_;
  ASSERT_EQ(pack({os("manifest"), payload, os("--version"), os("1.0"), os("-o"), manifest}), 0) << err_;
  // The quotes make this an exact match of the whole entry: paths are relative to the payload,
  // with a forward slash on each system, and the odd name of the payload directory is not part of
  // them.
  EXPECT_NE(read_text(manifest).find("\"bin/data.bin\""), std::string::npos);

  // The extensions are ".exe" and ".zst", so the two extractions go to different directories.
  // Neither holds the odd part, so string() can convert them.
  for (const auto& file : {full, package}) {
    const auto out = named(dir_.path(), "out-", kNotUnicode, file.extension().string());
    ASSERT_EQ(pack({os("inspect"), file, os("--extract-to"), out}), 0) << err_;
    EXPECT_EQ(read_text(out / "velmor.exe"), "MZ client");
    EXPECT_EQ(read_text(out / "bin" / "data.bin"), std::string(70000, 'd'));
  }
}

// Turning the argument into text first would replace the invalid part and
// pack whatever directory bears the replacement's name.
TEST_F(CommandLineTest, APathIsNotTakenForItsLossyText) {
  // Only the directory with the replacement character exists. The one asked for first does not, so
  // a command that converted the path to text would find this one and succeed.
  ASSERT_TRUE(make_payload(named(dir_.path(), "payload-", kReplacement)));
  const auto out = dir_ / "m.json";
  EXPECT_EQ(
      pack({os("manifest"), named(dir_.path(), "payload-", kNotUnicode), os("--version"), os("6.1.0"), os("-o"), out}),
      1);
  EXPECT_FALSE(fs::exists(out));
  // The same arguments with the name that does exist must work, which shows that the failure above
  // came from the name and not from the other options.
  EXPECT_EQ(
      pack({os("manifest"), named(dir_.path(), "payload-", kReplacement), os("--version"), os("6.1.0"), os("-o"), out}),
      0)
      << err_;
}

TEST_F(CommandLineTest, TextOptionsMustBeValidUnicode) {
  ASSERT_TRUE(make_payload(dir_ / "payload"));
  const auto out = dir_ / "full.exe";
  const std::vector<OsString> valid = {os("bundle"), os("--stub"), stub(),          os("--payload"), (dir_ / "payload"),
                                       os("-o"),     out,          os("--version"), os("1.0")};
  // Shows that the list is good by itself, so that each exit code 2 below must come from the
  // option added to it.
  ASSERT_EQ(pack(valid), 0) << err_;
  // Without this, the file from the good run would make the checks below report an output that the
  // refused runs never wrote.
  fs::remove(out);
  for (const char* option : {"--version", "--product-id", "--entry", "--receipt", "--only"}) {
    auto args = valid;
    // For --version this is a second occurrence, since the valid list already has one; the bad
    // value is refused all the same.
    args.insert(args.end(), {os(option), os("velmor") + kNotUnicode});
    EXPECT_EQ(pack(args), 2) << option;
    // The message shows the value with U+FFFD for its invalid part. The help follows it, hence a
    // comparison of the start only, with the line end included.
    EXPECT_TRUE(err_.starts_with(std::string("installer-pack bundle: option ") + option +
                                 " is not valid Unicode: velmor\xEF\xBF\xBD\n"))
        << err_;
    EXPECT_FALSE(fs::exists(out)) << option;
  }
}

// Each usage error names the first fault in the order the command reads its
// arguments, exits 2 and shows that command's help; a failure of the work
// itself exits 1 with its text alone. None of them writes anything.
TEST_F(CommandLineTest, UsageErrorsNameTheFirstFaultAndShowTheHelp) {
  const std::string out = (dir_ / "out").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string first_line;  // of standard error
  } cases[] = {
      {{"nothing"}, 2, "installer-pack: unknown command nothing"},
      {{"manifest", "--bogus"}, 2, "installer-pack manifest: unknown option --bogus"},
      {{"manifest", "--long=5"}, 2, "installer-pack manifest: unknown option --long=5"},
      {{"keygen", "--print-statement"}, 2, "installer-pack keygen: unknown option --print-statement"},
      {{"manifest", "--bogus=1"}, 2, "installer-pack manifest: unknown option --bogus=1"},
      {{"keygen", "-o=" + out}, 2, "installer-pack keygen: unknown option -o=" + out},
      {{"policy", "a", "--version", "1", "--print-statement=yes"},
       2,
       "installer-pack policy: option --print-statement takes no value"},
      {{"keygen", "-o"}, 2, "installer-pack keygen: option -o needs a value"},
      {{"keygen", "-o", out, "extra"}, 2, "installer-pack keygen: keygen takes no positional arguments"},
      {{"manifest", "--version", "6.1.0"}, 2, "installer-pack manifest: manifest takes one directory"},
      {{"inspect", "a", "-"}, 2, "installer-pack inspect: inspect takes one file"},
      {{"manifest", "dir", "-o", out}, 2, "installer-pack manifest: missing --version"},
      {{"bundle", "--payload", "p", "--version", "6.1.0", "-o", out}, 2, "installer-pack bundle: missing --stub"},
      {{"bundle", "--stub", "s", "--payload", "p", "-o", out, "--level", "0"},
       2,
       "installer-pack bundle: missing --version"},
      {{"bundle", "--stub", "s", "--payload", "p", "--version", "6.1.0", "--print-statement", "--signature", "k"},
       2,
       "installer-pack bundle: --print-statement writes the statement to sign, not a signed full installer"},
      {{"update-package", "--payload", "p", "--version", "6.1.0", "-o", out, "--level", "5x"},
       2,
       "installer-pack update-package: --level must be a number from 1 to 22"},
      {{"update-package", "--payload", "p", "--version", "6.1.0", "-o", out, "--level", "3", "--level", "23"},
       2,
       "installer-pack update-package: --level must be a number from 1 to 22"},
      {{"update-package", "--payload", "p", "--version", "6.1.0", "-o", out, "--threads", "257"},
       2,
       "installer-pack update-package: --threads must be a number from 0 to 256"},
      {{"policy", "a", "--version", "6.1.0", "--url", "u"}, 2, "installer-pack policy: missing -o"},
      {{"policy", "a", "--print-statement", "--version", "6.1.0"}, 2, "installer-pack policy: missing --url"},
      {{"policy", "a", "--version", "6.1.0", "--url", "u", "--print-statement", "--signing-key", "k"},
       2,
       "installer-pack policy: --print-statement writes the statement to sign, not a signed policy"},
      {{"update-package", "--payload", (dir_ / "none").string(), "--version", "6.1.0", "-o", out},
       1,
       "installer-pack: error: payload directory is not a directory: " + (dir_ / "none").string()},
  };
  // The rows also fix the order of the checks. A bundle with --level 0 and no version is told of
  // the missing --version, not of the level, and --level 3 followed by --level 23 is refused
  // although the first value is in range.
  for (const auto& c : cases) {
    std::vector<OsString> args;
    for (const auto& a : c.args) args.push_back(os(a));
    EXPECT_EQ(pack(args), c.exit_code) << c.first_line;
    // Help shown because of an error belongs to standard error, so standard output stays empty for
    // these rows.
    EXPECT_TRUE(out_.empty()) << out_;
    const auto line_end = err_.find('\n');
    // Must stop the test here: with no line end, line_end + 1 would wrap round to 0 and the
    // comparisons below would mean nothing.
    ASSERT_NE(line_end, std::string::npos) << err_;
    EXPECT_EQ(err_.substr(0, line_end), c.first_line);
    const auto after = err_.substr(line_end + 1);
    if (c.exit_code == 1) {
      EXPECT_EQ(after, "");
    } else {
      // The usage for an unknown command, else the command's own help.
      pack({os("help"), os(c.args[0])});
      // out_ now comes from the help run just made, while `after` was copied from the failed run's
      // standard error before pack replaced it.
      EXPECT_EQ(after, out_) << c.first_line;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.first_line;
  }
}

// The window a package's frame asks its decoder for follows --long; one the
// installer would refuse is refused before anything is written.
TEST_F(CommandLineTest, LongDistanceWindow) {
  ASSERT_TRUE(make_payload(dir_ / "payload"));
  const auto out = dir_ / "u.tar.zst";
  struct Case {
    std::vector<std::string> options;
    int exit_code;
    // The size is 2 to this power: 20 is 1 MiB, 26 is 64 MiB and 27 is 128 MiB. Here 0 means that
    // long matching is off, and the check then expects 23, which is 8 MiB. Rows that are refused
    // do not use it.
    int window_log;  // of the frame written
  } cases[] = {
      {{}, 0, 26},
      {{"--long"}, 0, 27},
      {{"--long", "--level", "19"}, 0, 27},
      {{"--long=20"}, 0, 20},
      {{"--long", "20"}, 0, 20},
      {{"--long=0", "--level", "19"}, 0, 0},
      {{"--long", "0"}, 0, 0},
      {{"--long=28"}, 2, 0},
      {{"--long", "28"}, 2, 0},
      {{"--long=9"}, 2, 0},
      {{"--long="}, 2, 0},
  };
  for (const auto& c : cases) {
    // All rows write to the same path, so a refused row would otherwise find the package of the
    // row before it.
    fs::remove(out);
    std::vector<OsString> args = {
        os("update-package"), os("--payload"), dir_ / "payload", os("--version"), os("1.0"), os("-o"), out};
    for (const auto& o : c.options) args.push_back(os(o));
    // Labels the failures and also names the extraction directory: "--long", "--level", "19"
    // becomes x--long--level19. The accepted rows must therefore give different labels.
    std::string shown = c.options.empty() ? "(none)" : "";
    for (const auto& o : c.options) shown += o;
    ASSERT_EQ(pack(args), c.exit_code) << shown << ": " << err_;
    if (c.exit_code != 0) {
      EXPECT_FALSE(fs::exists(out)) << shown;
      continue;
    }
    const auto bytes = read_text(out);
    ZSTD_frameHeader header{};
    // Zero means the header was decoded in full. Other results are an error code or the number of
    // bytes needed, and windowSize would then have no meaning.
    ASSERT_EQ(ZSTD_getFrameHeader(&header, bytes.data(), bytes.size()), 0u) << shown;
    // Without long matching the level's own window applies (8 MiB at 19).
    EXPECT_EQ(header.windowSize, 1ull << (c.window_log != 0 ? c.window_log : 23)) << shown;
    ASSERT_EQ(pack({os("inspect"), out, os("--extract-to"), dir_ / ("x" + shown)}), 0) << err_;
    EXPECT_EQ(read_text(dir_ / ("x" + shown) / "bin" / "data.bin"), std::string(70000, 'd'));
  }
}

// "--name=VALUE" is "--name VALUE": the same bytes, the same version, and a
// path keeps the bytes the system passed.
TEST_F(CommandLineTest, AValueJoinedByAnEqualsSignIsTheValueGivenApart) {
  const auto payload = named(dir_.path(), "payload-", kNotUnicode);
  if (!make_payload(payload)) GTEST_SKIP() << "this file system cannot name a directory with invalid Unicode";
  const auto apart = dir_ / "apart.tar.zst";
  const auto joined = dir_ / "joined.tar.zst";
  ASSERT_EQ(pack({os("update-package"), os("--payload"), payload, os("--version"), os("2.5"), os("--level"), os("3"),
                  os("-o"), apart}),
            0)
      << err_;
  // native() appends the path in the system's string type, so the invalid part survives inside the
  // joined argument. -o stays apart, because only long options take the equals form; "-o=" is an
  // unknown option.
  ASSERT_EQ(pack({os("update-package"), os("--payload=") + payload.native(), os("--version=2.5"), os("--level=3"),
                  os("-o"), joined}),
            0)
      << err_;
  // Equal bytes also require that packing the same input twice gives the same result and that the
  // output's name does not enter the package.
  EXPECT_EQ(read_text(joined), read_text(apart));
  ASSERT_EQ(pack({os("inspect"), joined}), 0) << err_;
  EXPECT_NE(out_.find("2.5"), std::string::npos) << out_;
}

// The version a release engineer quotes, and nothing else on its line.
TEST_F(CommandLineTest, VersionPrintsTheProjectsVersionAlone) {
  // Standing first, --version is the whole request; after a command it is the option that gives
  // the release's version.
  EXPECT_EQ(pack({os("--version")}), 0);
  EXPECT_EQ(out_, std::string("installer-pack ") + VELMOR_PACK_VERSION + "\n");
  EXPECT_TRUE(err_.empty()) << err_;
  // With anything after it, --version is read as the name of a command, and there is none by that
  // name.
  EXPECT_EQ(pack({os("--version"), os("extra")}), 2);
  EXPECT_TRUE(err_.starts_with("installer-pack: unknown command --version\n")) << err_;
}

}  // namespace
}  // namespace velmor::pack
