#include "installer-app/installer_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <winioctl.h>
#else
#include <unistd.h>
#endif

#include "installer-base/utf.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;
using test_support::read_all;

TEST(InstallerLogLine, FormatsOneSanitisedLine) {
  EXPECT_EQ(format_log_line(1700000000, 4242, "silent install started"),
            "1700000000 pid=4242 silent install started\n");
  // Each control character becomes one space, so CR LF leaves two. This keeps a message from
  // starting a line of its own in the log.
  EXPECT_EQ(format_log_line(1, 2, "a\r\nb\tc"), "1 pid=2 a  b c\n");
  // U+0085 is a line break of two bytes in UTF-8 and becomes a single space, as does the delete
  // character.
  EXPECT_EQ(sanitize_log_message("x\xC2\x85y\x7f"), "x y ");
}

TEST(InstallerLogLine, KeepsTheFirst2048Characters) {
  std::string message;
  // The limit counts characters, not bytes: 2048 characters of three bytes keep all 6144 bytes,
  // and the first x is already past the end.
  for (int i = 0; i < 3000; ++i) message += (i < 2048 ? "维" : "x");
  const auto kept = sanitize_log_message(message);
  EXPECT_EQ(kept.size(), 2048u * 3);
  EXPECT_EQ(kept.find('x'), std::string::npos);
  EXPECT_EQ(sanitize_log_message(std::string(3000, 'a')), std::string(2048, 'a'));
}

#ifdef _WIN32
// Windows looks at TMP before TEMP, so both are set to leave no way back to the user's real
// directory.
const wchar_t* const kTempVariables[] = {L"TMP", L"TEMP"};
#else
const char* const kTempVariables[] = {"TMPDIR"};
#endif

using Environment = std::vector<std::optional<fs::path::string_type>>;

// An empty optional marks a variable that was not set, so that restoring can remove it again
// instead of leaving it empty.
Environment save_temp_variables() {
  Environment saved;
  for (auto name : kTempVariables) {
#ifdef _WIN32
    // Windows limits a variable to 32767 characters including the terminator, so the value always
    // fits.
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    saved.push_back(n == 0 ? std::nullopt : std::optional<std::wstring>(std::wstring(buffer, n)));
#else
    const char* value = std::getenv(name);
    saved.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
#endif
  }
  return saved;
}

// Values are matched to names by position, so saved must come from save_temp_variables.
void restore_temp_variables(const Environment& saved) {
  for (std::size_t i = 0; i < saved.size(); ++i) {
#ifdef _WIN32
    // A null value deletes the variable.
    SetEnvironmentVariableW(kTempVariables[i], saved[i] ? saved[i]->c_str() : nullptr);
#else
    if (saved[i])
      setenv(kTempVariables[i], saved[i]->c_str(), 1);
    else
      unsetenv(kTempVariables[i]);
#endif
  }
}

void set_temp_directory(const fs::path& dir) {
  for (auto name : kTempVariables) {
#ifdef _WIN32
    SetEnvironmentVariableW(name, dir.c_str());
#else
    setenv(name, dir.c_str(), 1);
#endif
  }
}

// Runs against the real temporary-directory query of the system, pointed at
// a fresh directory for each test.
class InstallerLogTest : public testing::Test {
 protected:
  // The old values must be saved before they are overwritten, or TearDown would restore the test
  // directory.
  void SetUp() override {
    fs::create_directories(root_ / "temp");
    saved_ = save_temp_variables();
    set_temp_directory(root_ / "temp");
  }
  // The log directory is released while the variables still name this test's directory. The
  // directory itself goes later, when temp_ is destroyed.
  void TearDown() override {
    release_log_directory();
    restore_temp_variables(saved_);
  }
  test_support::TempDirectory temp_{"log"};
  // Refers into temp_, so it must stay declared after it: members are initialised in order of
  // declaration.
  const fs::path& root_ = temp_.path();
  Environment saved_;
};

TEST_F(InstallerLogTest, AppendsLinesToTheSharedFile) {
  const auto path = log_path();
  EXPECT_EQ(path.filename(), "installer.log");
  EXPECT_EQ(path.parent_path().filename(), "velmor-installer");
  // Compares the directories themselves, since the system may spell the same path differently.
  EXPECT_TRUE(fs::equivalent(path.parent_path().parent_path(), root_ / "temp"));

  append_log_line("first");
  append_log_line("second\nline");
  const auto text = read_all(path);
#ifdef _WIN32
  const auto pid = std::to_string(GetCurrentProcessId());
#else
  const auto pid = std::to_string(getpid());
#endif
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos);
  EXPECT_TRUE(text.substr(0, first_end).ends_with(" pid=" + pid + " first")) << text;
  EXPECT_TRUE(text.ends_with(" pid=" + pid + " second line\n")) << text;
  // Lines end in a bare line feed on Windows too, so the file must not be written in text mode.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  const auto seconds = std::stoull(text.substr(0, text.find(' ')));
  EXPECT_GT(seconds, 1700000000u);

  // Lines known together: each as one line alone would be, in their order,
  // across more than one write.
  std::vector<std::string> lines = {"third\ttab", ""};
  // The 298 long lines are each cut to 2048 characters, about 600 KB together.
  for (int i = 0; lines.size() < 300; ++i) lines.push_back(std::to_string(i) + std::string(5000, 'x'));
  append_log_lines(lines);
  const auto after = read_all(path).substr(text.size());
  std::istringstream written(after);
  std::size_t n = 0;
  for (std::string line; std::getline(written, line); ++n) {
    ASSERT_LT(n, lines.size());
    const auto expected = " pid=" + pid + " " + sanitize_log_message(lines[n]);
    EXPECT_TRUE(line.ends_with(expected)) << n;
    // The line must be exactly the time followed by the expected text, so nothing may sit between
    // them. The empty message still gets its own line, ending in the space after the pid.
    EXPECT_EQ(line.size(), line.find(' ') + expected.size()) << n;
  }
  EXPECT_EQ(n, lines.size());
  EXPECT_TRUE(after.ends_with("\n"));
}

// A file planted in place of the directory neither loses the run's log nor
// is lost itself: it is moved aside whole, and the log says so first.
TEST_F(InstallerLogTest, FileInPlaceOfTheDirectoryIsSetAsideAndTheLineKept) {
  std::ofstream(root_ / "temp" / "velmor-installer") << "not a directory";
  ASSERT_TRUE(try_append_log_line("kept"));
  EXPECT_TRUE(fs::equivalent(log_path().parent_path(), root_ / "temp" / "velmor-installer"));
  const auto text = read_all(log_path());
  const auto first_end = text.find('\n');
  ASSERT_NE(first_end, std::string::npos) << text;
  EXPECT_TRUE(text.substr(0, first_end).ends_with(" set aside: it is not a directory")) << text;
  EXPECT_TRUE(text.ends_with(" kept\n")) << text;
  int aside = 0;
  for (const auto& entry : fs::directory_iterator(root_ / "temp")) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with("velmor-installer.") || !name.ends_with(".untrusted")) continue;
    ++aside;
    EXPECT_EQ(read_all(entry.path()), "not a directory");
  }
  EXPECT_EQ(aside, 1);
}

// A link in place of the directory is moved aside and never written
// through; the line goes to a private directory made anew, after the reason.
TEST_F(InstallerLogTest, LinkInPlaceOfTheDirectoryIsNeverWrittenThrough) {
  fs::create_directories(root_ / "elsewhere");
  if (!test_support::make_junction(root_ / "temp" / "velmor-installer", root_ / "elsewhere"))
    GTEST_SKIP() << "cannot create a junction here";
  ASSERT_TRUE(try_append_log_line("kept"));
  EXPECT_FALSE(fs::exists(root_ / "elsewhere" / "installer.log"));
  EXPECT_FALSE(fs::is_symlink(log_path().parent_path()));
  const auto text = read_all(log_path());
  // The reason stands in the new log itself, ahead of the line that triggered the move.
  EXPECT_NE(text.find(" set aside: it is a link\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" kept\n")) << text;
}

// A link or a second name planted as the log file itself gets no line, and
// the file it leads to stays as it was.
TEST_F(InstallerLogTest, PlantedLogFileGetsNoLine) {
  // The directory has to be made by the log code first, so that the planted file is the one thing
  // out of place.
  ASSERT_TRUE(try_append_log_line("made"));  // the private directory
  const auto directory = log_path().parent_path();
  fs::remove(log_path());
  const auto victim = root_ / "victim.txt";
  std::ofstream(victim) << "untouched";
  int planted = 0;
  for (const auto& [name, make] : {std::pair{"hard link", &test_support::make_hard_link},
                                   std::pair{"symbolic link", &test_support::make_file_symlink}}) {
    // Only a link that really leads to the file shows anything (Wine's
    // symbolic links do not).
    if (!make(directory / "installer.log", victim)) continue;
    if (read_all(directory / "installer.log") != "untouched") {
      fs::remove(directory / "installer.log");
      continue;
    }
    ++planted;
    EXPECT_FALSE(try_append_log_line("dropped")) << name;
    EXPECT_EQ(read_all(victim), "untouched") << name;
    // Clears the name for the next kind of link, and after the last one lets the final append
    // create a new file.
    fs::remove(directory / "installer.log");
  }
  if (planted == 0) GTEST_SKIP() << "no link can be made here";
  EXPECT_TRUE(try_append_log_line("kept"));
  EXPECT_TRUE(read_all(directory / "installer.log").ends_with(" kept\n"));
}

#ifdef _WIN32
// Wine's ntdll exports this function and the one of Windows does not.
bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Lines from concurrent writers interleave whole, never torn.
TEST_F(InstallerLogTest, ConcurrentWritersWriteWholeLines) {
#ifdef _WIN32
  // Windows appends atomically through FILE_APPEND_DATA; Wine emulates the
  // append with a seek and a write, so concurrent lines can overwrite each
  // other there.
  if (running_under_wine()) GTEST_SKIP() << "Wine does not append atomically";
#endif
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      // The message is 309 characters, below the cut, and its long run of one letter makes any
      // mixing with another writer visible.
      for (int i = 0; i < 50; ++i)
        append_log_line("writer " + std::to_string(t) + " " + std::string(300, char('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream lines(read_all(log_path()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_NE(line.find(" writer "), std::string::npos) << line.substr(0, 80);
    const char c = line.back();
    // The last character tells which run to expect: a line of writer 2 must end in 300 times c.
    EXPECT_EQ(line.substr(line.size() - 300), std::string(300, c)) << line.substr(0, 80);
  }
  // Four writers with 50 lines each; a smaller count would mean lines were overwritten.
  EXPECT_EQ(count, 200);
}

}  // namespace
}  // namespace velmor::app
