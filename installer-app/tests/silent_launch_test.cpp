#include "installer-app/silent_launch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor::app {
namespace {

// Started only when asked; a start that fails leaves the warning line and
// nothing else.
TEST(SilentLaunch, StartsWhenAskedAndWarnsWhenItCannot) {
  const std::filesystem::path program = "C:\\Program Files\\Velmor\\velmor.exe";
  const struct {
    base::TriState launch;
    base::Status start;
    bool started;
    std::vector<std::string> log;
  } cases[] = {
      {base::TriState::Yes, {}, true, {"installed application launched"}},
      {base::TriState::Yes,
       base::fail("no desktop shell answers (shell windows: Class not registered)"),
       true,
       {"install warning: application launch failed: no desktop shell answers (shell windows: Class not "
        "registered)"}},
      {base::TriState::No, {}, false, {}},
      {base::TriState::Unset, {}, false, {}},
  };
  for (const auto& k : cases) {
    std::vector<std::filesystem::path> started;
    std::vector<std::string> log;
    launch_after_silent_install(
        k.launch, program,
        [&](const std::filesystem::path& p) {
          started.push_back(p);
          return k.start;
        },
        [&](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(started, k.started ? std::vector<std::filesystem::path>{program} : std::vector<std::filesystem::path>{});
    EXPECT_EQ(log, k.log);
  }
}

}  // namespace
}  // namespace velmor::app
