/*
 * Checks the steps shared by the full and the online installer before an install begins: parsing
 * the arguments, logging the ignored ones and settling the directory. The helper start() converts
 * the words to system strings, supplies fixed location sources and returns the result of
 * start_install_run with the log lines it caused. The role changes whether silent mode is kept,
 * not how the directory is found.
 */
#include "installer-app/install_preparation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

struct Run {
  std::vector<std::string> log;
  base::Result<RunStart> start;
};

Run start(InstallingRole role, std::vector<std::string> words) {
  std::vector<base::OsString> arguments;
  for (const auto& w : words) arguments.push_back(base::utf8_to_os(w));
  Run run;
  LocationSources sources;
  // Empty recorded choices make the fixed D: default decide whenever no directory is given.
  sources.recorded = [](std::string_view) { return base::Result<platform::RecordedInstallChoices>(); };
  sources.default_location = [](const presentation::ApplicationConfiguration&) -> base::Result<std::string> {
    return std::string("D:\\Program Files\\Velmor");
  };
  // The callback refers to the local run, so it must not be called after start() returns. Each
  // line is copied because it arrives as a view.
  sources.log = [&run](std::string_view line) { run.log.emplace_back(line); };
  const auto configuration = presentation::load_active_configuration().value();
  run.start = start_install_run(configuration, arguments, "C:\\Users\\u\\Downloads\\Setup.exe", role, sources);
  return run;
}

TEST(StartInstallRun, EveryInstallingRoleTakesTheSameSteps) {
  const std::vector<std::string> words = {"--frobnicate", "--silent", "--install-dir", "E:\\Velmor"};
  auto full = start(InstallingRole::FullInstaller, words);
  ASSERT_TRUE(full.start) << full.start.error();
  EXPECT_TRUE(full.start->options.silent);
  EXPECT_EQ(base::shown_path(full.start->install_directory), "E:\\Velmor");
  // An unknown argument is logged and skipped, and the options after it still count.
  EXPECT_EQ(full.log, std::vector<std::string>{"ignored installer argument: --frobnicate"});

  // The online installer is interactive whatever it is told.
  auto online = start(InstallingRole::OnlineInstaller, words);
  ASSERT_TRUE(online.start) << online.start.error();
  EXPECT_FALSE(online.start->options.silent);
  EXPECT_EQ(base::shown_path(online.start->install_directory), "E:\\Velmor");
  // The dropped --silent is logged after the parser's own notes, with the reason in brackets.
  EXPECT_EQ(online.log, (std::vector<std::string>{"ignored installer argument: --frobnicate",
                                                  "ignored installer argument: --silent (online installer is "
                                                  "interactive)"}));
}

TEST(StartInstallRun, DefaultLocationAndRefusals) {
  auto fresh = start(InstallingRole::OnlineInstaller, {});
  ASSERT_TRUE(fresh.start) << fresh.start.error();
  EXPECT_EQ(base::shown_path(fresh.start->install_directory), "D:\\Program Files\\Velmor");
  EXPECT_TRUE(fresh.log.empty());

  // A missing directory value stops the run instead of falling back to the default, which would
  // install somewhere the user did not choose.
  auto missing = start(InstallingRole::FullInstaller, {"--install-dir"});
  ASSERT_FALSE(missing.start);
  EXPECT_EQ(missing.start.error(), "参数 --install-dir 缺少值");
}

}  // namespace
}  // namespace velmor::app
