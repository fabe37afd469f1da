/*
 * Checks how programs and web addresses are handed to the desktop shell, with a fake that records
 * targets instead of starting anything. The shell is first asked whether it answers and only then
 * told to open a target; a failure at either step becomes the caller's error. Addresses are
 * checked before the shell is contacted at all.
 */
#include "installer-windows-ui/desktop_shell.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "installer-base/os_string.hpp"

namespace velmor::ui {
namespace {

namespace fs = std::filesystem;

// A shell that answers or not, opens or refuses, and records what it was
// handed.
class FakeShell final : public DesktopShell {
 public:
  // A default Status counts as success, so a test sets only the step it wants to fail.
  base::Status reached;
  base::Status opened;
  int reaches = 0;
  std::vector<ShellTarget> targets;

  base::Status reach() override {
    ++reaches;
    return reached;
  }
  base::Status open(const ShellTarget& target) override {
    // Recorded even when opened holds a failure, so targets lists attempts rather than successes.
    targets.push_back(target);
    return opened;
  }
};

const fs::path kProgram = fs::path("/drive/velmor") / "velmor.exe";
constexpr std::string_view kAddress = "https://www.velmor.com/privacy";

TEST(DesktopShell, ProgramsAndAddressesGoToTheShell) {
  FakeShell shell;
  ASSERT_TRUE(start_program(shell, kProgram));
  ASSERT_TRUE(open_https_address(shell, kAddress));
  // A program's target also carries its parent folder; an address has an empty path in that place.
  EXPECT_EQ(shell.targets, (std::vector<ShellTarget>{{kProgram, fs::path("/drive/velmor")},
                                                     {fs::path(base::utf8_to_os(kAddress)), fs::path()}}));
}

// Without a shell the start fails with the shell's reason: nothing is started
// in its place, so nothing carries the installer's token.
TEST(DesktopShell, WithoutAShellNothingIsStarted) {
  const std::function<base::Status(FakeShell&)> starts[] = {
      [](FakeShell& s) { return start_program(s, kProgram); },
      [](FakeShell& s) { return open_https_address(s, kAddress); },
  };
  for (const auto& start : starts) {
    FakeShell shell;
    // This reason must reappear in parentheses inside the longer message.
    shell.reached = base::fail("the shell lists no desktop window");
    const auto started = start(shell);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "no desktop shell answers (the shell lists no desktop window); nothing is started with the installer's "
              "rights");
    EXPECT_TRUE(shell.targets.empty());
  }
}

TEST(DesktopShell, TheShellsRefusalIsTheFailure) {
  FakeShell shell;
  shell.opened = base::fail("The system cannot find the file specified. (os error 2)");
  const auto started = start_program(shell, kProgram);
  ASSERT_FALSE(started);
  // The shell's own words come back unchanged, without the wrapping used when no shell answers.
  EXPECT_EQ(started.error(), "The system cannot find the file specified. (os error 2)");
}

// An address that fails the check never reaches the shell.
TEST(DesktopShell, OnlyCheckedAddressesAreHandedOver) {
  for (const char* bad : {"http://www.velmor.com/", "file:///C:/Windows/notepad.exe", "https://a\nb"}) {
    FakeShell shell;
    const auto opened = open_https_address(shell, bad);
    ASSERT_FALSE(opened) << bad;
    EXPECT_EQ(opened.error(), "only validated HTTPS URLs may be opened");
    // Zero shows that the address is refused before the shell is even asked whether it answers.
    EXPECT_EQ(shell.reaches, 0) << bad;
    EXPECT_TRUE(shell.targets.empty()) << bad;
  }
}

}  // namespace
}  // namespace velmor::ui
