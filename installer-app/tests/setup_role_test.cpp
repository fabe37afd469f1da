#include "installer-app/setup_role.hpp"

#include <gtest/gtest.h>

#include "velmor-test/os_arguments.hpp"

namespace velmor::app {
namespace {

std::vector<base::OsString> args(std::initializer_list<std::string_view> words) {
  return test_support::os_arguments(words);
}

TEST(SetupRole, PayloadFirstThenTheFirstArgument) {
  struct Case {
    bool payload;
    std::vector<base::OsString> arguments;
    SetupRole role;
  };
  const Case cases[] = {
      {true, args({"snapshot", "setup", "welcome", "default", "x.png"}), SetupRole::FullInstaller},
      {false, args({"snapshot", "setup", "welcome", "default", "x.png"}), SetupRole::DevelopmentCommand},
      {false, args({"install-directory", "p", "m.json"}), SetupRole::DevelopmentCommand},
      {false, args({"--silent", "snapshot"}), SetupRole::WithoutPayload},  // only the first word counts
      {false, args({"Snapshot"}), SetupRole::WithoutPayload},
      {false, {}, SetupRole::WithoutPayload},
  };
  for (const auto& c : cases) EXPECT_EQ(select_setup_role(SetupBuild::Development, c.payload, c.arguments), c.role);
}

TEST(SetupRole, TheProductionBuildNeverPicksADevelopmentCommand) {
  for (const auto word : {"preview", "snapshot", "install-ui", "interactive", "install-directory"}) {
    ASSERT_TRUE(is_development_word(word)) << word;
    const auto arguments = args({word, "setup", "welcome", "default", "C:\\Windows\\System32\\x.dll"});
    EXPECT_EQ(select_setup_role(SetupBuild::Development, false, arguments), SetupRole::DevelopmentCommand) << word;
    EXPECT_EQ(select_setup_role(SetupBuild::Production, false, arguments), SetupRole::WithoutPayload) << word;
    EXPECT_EQ(select_setup_role(SetupBuild::Production, true, arguments), SetupRole::FullInstaller) << word;
  }
}

TEST(SetupRole, SilentOnlyAsAWholeArgument) {
  EXPECT_TRUE(silent_requested(args({"--channel=3", "--silent"})));
  // A value, another case or missing dashes each spoil the match.
  EXPECT_FALSE(silent_requested(args({"--silent=1", "--SILENT", "silent"})));
  EXPECT_FALSE(silent_requested({}));
}

}  // namespace
}  // namespace velmor::app
