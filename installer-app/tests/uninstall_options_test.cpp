/*
 * Checks how the uninstaller's command line is read and how the command line for its copy is
 * built. Parsing has no failure result: an argument that is unknown or malformed becomes a note,
 * and the others still take effect.
 */
#include "installer-app/uninstall_options.hpp"

#include <gtest/gtest.h>

#include "velmor-test/os_arguments.hpp"

namespace velmor::app {
namespace {

std::vector<base::OsString> args(std::initializer_list<std::string_view> words) {
  return test_support::os_arguments(words);
}

TEST(UninstallOptions, SwitchesAndNotes) {
  const auto o = parse_uninstall_options(
      args({"--silent", "--delete-game-files", "--uninstall-waiting-pid=4242", "--uninstall-image-handle=332", "--x"}));
  EXPECT_TRUE(o.silent);
  EXPECT_FALSE(o.quiet);
  EXPECT_TRUE(o.delete_game_files);
  EXPECT_EQ(o.waiting_pid, 4242u);
  EXPECT_EQ(o.waiting_image, 332u);
  EXPECT_EQ(o.notes, (std::vector<std::string>{"ignored uninstaller argument: --x"}));
  // Quiet is silent too; nothing asked means an interactive run.
  const auto quiet = parse_uninstall_options(args({"--quiet"}));
  EXPECT_TRUE(quiet.silent && quiet.quiet);
  EXPECT_FALSE(parse_uninstall_options({}).silent);
}

// A malformed internal option is only a note: no pid is spared, no handle used.
TEST(UninstallOptions, MalformedInternalOptionsAreNotes) {
  // The values cover empty, zero, trailing letters, a number above the 32-bit limit of 4294967295
  // and a negative one. The last two show that switches are case-sensitive and take no value.
  for (const auto* bad :
       {"--uninstall-waiting-pid=", "--uninstall-waiting-pid=0", "--uninstall-waiting-pid=12x",
        "--uninstall-waiting-pid=99999999999", "--uninstall-image-handle=-1", "--SILENT", "--silent=1"}) {
    const auto o = parse_uninstall_options(args({bad}));
    EXPECT_FALSE(o.waiting_pid || o.waiting_image || o.silent) << bad;
    EXPECT_EQ(o.notes, (std::vector<std::string>{std::string("ignored uninstaller argument: ") + bad}));
  }
}

TEST(UninstallOptions, TheCopyGetsTheWaitingProcessAndTheUsersArguments) {
  // The two internal options come first with the new values 77 and 12. The incoming waiting pid of
  // 1 is dropped, so the copy sees just one, and the user's switches keep their order.
  EXPECT_EQ(uninstall_copy_arguments(args({"--silent", "--uninstall-waiting-pid=1", "--delete-game-files"}), 77, 12),
            (std::vector<std::string>{"--uninstall-waiting-pid=77", "--uninstall-image-handle=12", "--silent",
                                      "--delete-game-files"}));
}

}  // namespace
}  // namespace velmor::app
