/*
 * Checks the two steps that precede an installation: start_install_run, which turns command line
 * words into options and a directory, and the prepare functions, which validate a manifest and
 * that directory. The start helper runs the first step for a given role with a fixed default
 * location and collects the log. The last test gives manifests and directories with more than one
 * fault, so that the error reported reveals which check ran first.
 */
#include "installer-app/install_preparation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

// Log and result are kept together because ignored arguments are reported only through the log,
// while refusals come back as the error of start.
struct Run {
  std::vector<std::string> log;
  base::Result<RunStart> start;
};

Run start(InstallingRole role, std::vector<std::string> words) {
  std::vector<base::OsString> arguments;
  for (const auto& w : words) arguments.push_back(base::utf8_to_os(w));
  Run run;
  LocationSources sources;
  // A default-constructed result is a success holding empty choices, so the lookup finds nothing
  // and a run without --install-dir falls through to the default location.
  sources.recorded = [](std::string_view) { return base::Result<platform::RecordedInstallChoices>(); };
  sources.default_location = [](const presentation::ApplicationConfiguration&) -> base::Result<std::string> {
    return std::string("D:\\Program Files\\Velmor");
  };
  // The sink refers to the local run, so it may be called only while start_install_run is working,
  // not after this function has returned.
  sources.log = [&run](std::string_view line) { run.log.emplace_back(line); };
  const auto configuration = presentation::load_active_configuration().value();
  run.start = start_install_run(configuration, arguments, "C:\\Users\\u\\Downloads\\Setup.exe", role, sources);
  return run;
}

TEST(StartInstallRun, EveryInstallingRoleTakesTheSameSteps) {
  // One unknown word, one that only some roles accept and one that all take: the same list shows
  // what the roles share and where they part.
  const std::vector<std::string> words = {"--frobnicate", "--silent", "--install-dir", "E:\\Velmor"};
  auto full = start(InstallingRole::FullInstaller, words);
  ASSERT_TRUE(full.start) << full.start.error();
  EXPECT_TRUE(full.start->options.silent);
  EXPECT_EQ(base::shown_path(full.start->install_directory), "E:\\Velmor");
  EXPECT_EQ(full.log, std::vector<std::string>{"ignored installer argument: --frobnicate"});

  // The online installer is interactive whatever it is told.
  auto online = start(InstallingRole::OnlineInstaller, words);
  ASSERT_TRUE(online.start) << online.start.error();
  // The word is dropped with a log line and the run goes on, unlike --quiet in the next test,
  // which stops it.
  EXPECT_FALSE(online.start->options.silent);
  EXPECT_EQ(base::shown_path(online.start->install_directory), "E:\\Velmor");
  EXPECT_EQ(online.log, (std::vector<std::string>{"ignored installer argument: --frobnicate",
                                                  "ignored installer argument: --silent (online installer is "
                                                  "interactive)"}));
}

TEST(StartInstallRun, DefaultLocationAndRefusals) {
  auto fresh = start(InstallingRole::OnlineInstaller, {});
  ASSERT_TRUE(fresh.start) << fresh.start.error();
  EXPECT_EQ(base::shown_path(fresh.start->install_directory), "D:\\Program Files\\Velmor");
  EXPECT_TRUE(fresh.log.empty());

  auto missing = start(InstallingRole::FullInstaller, {"--install-dir"});
  ASSERT_FALSE(missing.start);
  // The message is in Chinese, so the comparison depends on this source file being read as UTF-8.
  EXPECT_EQ(missing.start.error(), "参数 --install-dir 缺少值");

  // Its window needs a person; a run that promises none is refused, not
  // left waiting for a click.
  auto quiet = start(InstallingRole::OnlineInstaller, {"--quiet"});
  ASSERT_FALSE(quiet.start);
  EXPECT_EQ(quiet.start.error(), "--quiet needs a full installer: the online installer shows its window");
  // The same word is accepted for the full installer, so the refusal comes from the role and not
  // from the argument.
  EXPECT_TRUE(start(InstallingRole::FullInstaller, {"--quiet"}).start);
}

// The full installer checks its payload's rules before the directory; the
// development commands check the directory and its profile first. Both check
// the identity before anything else.
TEST(PrepareInstall, EachWayChecksInItsOwnOrder) {
  const auto configuration = presentation::load_active_configuration().value();
  const auto identity = configuration.manifest_identity();
  bundle::PayloadManifest rule_breaking;  // its identity, and no files at all
  rule_breaking.schema_version = 1;
  rule_breaking.product_id = identity.product_id;
  rule_breaking.version = "6.0.2";
  rule_breaking.architecture = "x64";
  rule_breaking.entry_executable = identity.application_executable;
  rule_breaking.receipt_file_name = identity.receipt_file_name;
  // The copy still has no files, so it breaks the payload rules too. Getting the identity error
  // for it shows that the identity is checked before those rules.
  auto foreign = rule_breaking;
  foreign.product_id = "someone-else";
  // The expected texts are taken from the checks themselves, so rewording a message there does not
  // break this test. Both calls have to fail for error() to be readable.
  const std::string rules_error = bundle::validate_manifest(rule_breaking).error().text();
  const std::string identity_error = bundle::check_manifest_identity(foreign, identity).error();
  const std::string directory_error = "安装目录必须是带有目录名的绝对路径：Velmor";
  // In the second case manifest and directory are both wrong, and the two ways report different
  // faults. With D:\Velmor only the missing files remain, so both give the rules error. The
  // manifests are held by reference and must outlive the table.
  const struct {
    const bundle::PayloadManifest& manifest;
    std::filesystem::path directory;
    std::string full, development;
  } cases[] = {
      {foreign, "Velmor", identity_error, identity_error},
      {rule_breaking, "Velmor", rules_error, directory_error},
      {rule_breaking, "D:\\Velmor", rules_error, rules_error},
  };
  const InstallerOptions options;
  // Both functions get identical input, so a difference in the error can come only from the order
  // of their checks.
  for (const auto& k : cases) {
    SCOPED_TRACE(base::shown_path(k.directory));
    const auto full = prepare_install(configuration, options, k.directory, k.manifest, {});
    const auto development = prepare_directory_install(configuration, options, k.directory, k.manifest, {});
    ASSERT_FALSE(full);
    ASSERT_FALSE(development);
    EXPECT_EQ(full.error(), k.full);
    EXPECT_EQ(development.error(), k.development);
  }
}

}  // namespace
}  // namespace velmor::app
