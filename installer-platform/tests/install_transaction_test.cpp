// The transaction's order, warnings, refusals, directory claim and progress,
// with a recording fake for everything it does to the world.
#include "installer-platform/install_transaction.hpp"

#include <gtest/gtest.h>

#include "install_transaction_fixture.hpp"

namespace velmor::platform {
namespace {

using namespace testing;

TEST_F(TransactionTest, StepsInOrderWithProgressAgainstTheTotal) {
  ASSERT_TRUE(run());
  EXPECT_EQ(effects_.calls, all_calls());
  // Verification scaled from the payload's 1000 bytes to the 300 of the files.
  const std::vector<std::pair<P, std::uint64_t>> expected = {
      {P::Preparing, 0},         {P::Preparing, 75},  {P::Preparing, 150}, {P::Preparing, 225}, {P::Preparing, 300},
      {P::StoppingProcesses, 0}, {P::Writing, 0},     {P::Writing, 100},   {P::Writing, 250},   {P::Writing, 250},
      {P::Writing, 300},         {P::Registering, 0}, {P::Completed, 300}};
  EXPECT_EQ(progress(), expected);
  EXPECT_EQ(log_.front(), "install started: version=6.0.2 target=C:\\Program Files\\Velmor files=4");
  EXPECT_EQ(log_.back(), "install completed");
  EXPECT_TRUE(warnings().empty());
}

TEST_F(TransactionTest, VerificationProgressDoesNotOverflow) {
  // Multiplying the bytes hashed by the files' total before dividing would need far more than 64
  // bits at these sizes.
  effects_.payload_length = std::uint64_t{1} << 62;
  request_.manifest.files = {file(request_.manifest.entry_executable, std::uint64_t{1} << 61)};
  // Replaces the fixture's sink, which insists on a total of 300.
  sinks_.progress = [this](const InstallProgress& p) {
    events_.push_back(p);
    return base::Status{};
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(events_[2].phase, P::Preparing);
  // The third report has 2^62 * 2 / 4 = 2^61 bytes hashed. Scaled to files of 2^61 bytes that is
  // 2^61 * 2^61 / 2^62 = 2^60, with an intermediate product of 2^122.
  EXPECT_EQ(events_[2].done, std::uint64_t{1} << 60);  // half of 2^62 hashed
}

// A previous receipt leads to the removal of obsolete files; an unreadable
// one is logged and keeps them.
TEST_F(TransactionTest, PreviousReceiptDecidesTheRemovalOfObsoleteFiles) {
  effects_.receipt = std::optional<InstallReceipt>(InstallReceipt{});
  ASSERT_TRUE(run());
  EXPECT_EQ(effects_.calls[6], "remove_obsolete_files");

  effects_.calls.clear();
  effects_.receipt = base::fail("receipt is not valid JSON");
  ASSERT_TRUE(run());
  EXPECT_EQ(std::ranges::count(effects_.calls, std::string("remove_obsolete_files")), 0);
  EXPECT_NE(std::ranges::find(log_,
                              "previous install receipt ignored; obsolete files are kept: "
                              "receipt is not valid JSON"),
            log_.end());
}

// What goes wrong after the files are in place, or while stopping the client,
// is a warning: the installation still succeeds.
TEST_F(TransactionTest, WarningsDoNotFailTheInstallation) {
  effects_.stopped = std::vector<std::string>{"velmor.exe (pid 7) did not stop"};
  effects_.receipt_written = base::fail("disk full");
  effects_.registration.failed_steps = {"shortcuts: COM failed"};
  ASSERT_TRUE(run());
  // The warnings appear in the order of the steps, and each names the step it came from.
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "install warning: stopping running client processes: velmor.exe (pid 7) did not stop",
                            "install warning: write install receipt: disk full",
                            "install warning: registration shortcuts: COM failed"}));
  EXPECT_NE(std::ranges::find(log_, "registration channel files: ok"), log_.end());

  log_.clear();
  // A failure of the whole step is treated like a process that did not stop: one warning, and the
  // installation goes on.
  effects_.stopped = base::fail("process snapshot failed");
  ASSERT_TRUE(run());
  // Only the first warning is compared, since the receipt and registration failures set above are
  // still in force and add theirs.
  EXPECT_EQ(warnings().front(), "install warning: stopping running client processes: process snapshot failed");
}

// A change that failed before it replaced any file says so, so that the
// caller can still take the full package; a cancel stays a cancel, and one
// that replaced files fails as any installation does.
TEST_F(TransactionTest, AChangeThatReplacedNothingFailsAsNotApplied) {
  struct Change final : InPlaceChange {
    bool replaced = false;
    std::uint64_t bytes_to_write() const override { return 0; }
    base::Status apply(const base::HeldDirectory&, const ChangeHooks&,
                       const std::function<base::Status(std::uint64_t)>&) override {
      return base::fail("not called by the recording effects");
    }
    bool replaced_any() const override { return replaced; }
  };
  const struct {
    bool replaced;
    bool cancel;
    InstallErrorKind kind;
  } cases[] = {{false, false, InstallErrorKind::ChangeNotApplied},
               {true, false, InstallErrorKind::Other},
               {false, true, InstallErrorKind::Cancelled}};
  for (const auto& c : cases) {
    auto change = std::make_shared<Change>();
    change->replaced = c.replaced;
    request_.source.kind = PayloadSource::Kind::InPlaceChange;
    request_.source.change = change;
    effects_.placement_error = "base file velmor.exe differs";
    if (c.cancel) {
      sinks_.progress = [this](const InstallProgress& p) {
        if (p.phase == P::Writing && p.done > 0) sinks_.cancel->store(true);
        return base::Status{};
      };
    }
    const auto result = run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << c.replaced << c.cancel;
    EXPECT_EQ(result.error().phase, P::Writing);
  }
}

// Refusals come before anything is touched and name no step.
TEST_F(TransactionTest, RefusalsTouchNothing) {
  struct Case {
    std::string name;
    std::function<void(InstallRequest&)> change;
    std::string error_start;
  };
  const Case cases[] = {
      {"relative directory", [](InstallRequest& r) { r.install_directory = "Velmor"; },
       "安装目录必须是带有目录名的绝对路径：Velmor"},
      {"foreign product", [](InstallRequest& r) { r.manifest.product_id = "other"; }, ""},
      {"duplicate file", [](InstallRequest& r) { r.manifest.files.push_back(r.manifest.files[1]); }, ""},
  };
  for (const auto& c : cases) {
    // Each case changes its own copy, so one refusal cannot be caused by the change of another.
    auto request = request_;
    c.change(request);
    RecordingEffects effects;
    const auto result = run_installation(request, sinks_, effects);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << c.name << ": " << result.error().text;
    // No step has begun when the request is refused, so there is no phase to name.
    EXPECT_EQ(result.error().phase, std::nullopt) << c.name;
    EXPECT_EQ(result.error().kind, InstallErrorKind::Other) << c.name;
    EXPECT_TRUE(effects.calls.empty()) << c.name;
  }
  // The cases share the fixture's sinks, so this covers them all: no refusal reported any
  // progress.
  EXPECT_TRUE(events_.empty());
}

// A directory case: what the survey finds, what securing it answers, and
// how the run ends.
struct ClaimCase {
  std::string name;
  base::Result<DirectorySurvey> survey;
  base::Status secured;
  std::string error;  // none: success
  std::optional<P> phase;
  std::optional<bool> existing;  // as secured; none: not reached
  bool already = false;          // on the access list before the run
};

class DirectoryClaimTest : public TransactionTest {
 protected:
  void check(const ClaimCase& c) {
    RecordingEffects effects;
    effects.survey = c.survey;
    effects.secured = c.secured;
    effects.already_secured = c.already;
    effects.links_left = {"data\\cache"};
    log_.clear();
    const auto result = run_installation(request_, sinks_, effects);
    EXPECT_EQ(effects.surveys, 1) << c.name;
    EXPECT_EQ(effects.secured_existing, c.existing) << c.name;
    const bool replaced_logged = std::ranges::find(log_,
                                                   "installation directory access list replaced: "
                                                   "C:\\Program Files\\Velmor") != log_.end();
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().text, c.error) << c.name;
      EXPECT_EQ(result.error().phase, c.phase) << c.name;
      EXPECT_FALSE(replaced_logged) << c.name;
      if (!c.phase) {
        EXPECT_TRUE(effects.calls.empty()) << c.name;
      } else {
        EXPECT_EQ(effects.calls.back(), "secure_directory") << c.name;
      }
      return;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error().text;
    EXPECT_EQ(effects.calls, all_calls()) << c.name;
    EXPECT_EQ(replaced_logged, *c.existing && !c.already) << c.name;
    std::vector<std::string> expected_warnings;
    if (*c.existing && !c.already) {
      expected_warnings.emplace_back(
          "install warning: installation directory access list: link left alone: data\\cache");
    }
    if (*c.existing) {
      expected_warnings.emplace_back(
          "install warning: installation directory holds entries this installation does not account for: Game.exe");
    }
    EXPECT_EQ(warnings(), expected_warnings) << c.name;
  }
};

// Once the client is stopped and the directory held, before the first file,
// a new directory is secured and this product's is brought to the access
// list (once: not again when it is on it already).
TEST_F(DirectoryClaimTest, ANewOrThisProductsDirectoryIsSecuredBeforeTheFirstFile) {
  using Kind = DirectorySurvey::Kind;
  const ClaimCase cases[] = {
      {"nothing there", DirectorySurvey{}, {}, "", {}, false},
      {"the registered installation", DirectorySurvey{Kind::Directory, true, {"Game.exe"}}, {}, "", {}, true},
      {"the registered installation, on the list already",
       DirectorySurvey{Kind::Directory, true, {"Game.exe"}},
       {},
       "",
       {},
       true,
       true},
  };
  for (const auto& c : cases) check(c);
}

// Whose the directory is decides before anything is touched: another
// program's folder, or one that cannot be examined, is refused; one that
// cannot be secured fails the run in the Writing step.
TEST_F(DirectoryClaimTest, AnotherProgramsOrAnUnsecurableDirectoryIsRefused) {
  using Kind = DirectorySurvey::Kind;
  const auto denied = base::fail("Access is denied. (os error 5)");
  const ClaimCase cases[] = {
      {"another program's folder",
       DirectorySurvey{Kind::Directory, false, {"Game.exe"}},
       {},
       "installation directory C:\\Program Files\\Velmor already holds files of another program (Game.exe); "
       "choose an empty folder or a new one",
       std::nullopt,
       std::nullopt},
      {"unreadable",
       denied,
       {},
       "examine install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)",
       std::nullopt,
       std::nullopt},
      {"its list cannot be replaced", DirectorySurvey{Kind::Directory, true, {}}, denied,
       "replace access list of install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)", P::Writing,
       true},
      {"a new one cannot be secured", DirectorySurvey{}, denied,
       "create install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)", P::Writing, false},
  };
  for (const auto& c : cases) check(c);
}

// Another product registered around or inside the target is logged, once.
TEST_F(TransactionTest, AnOverlappingEnvironmentIsLogged) {
  const auto all = presentation::load_all_configurations().value();
  const presentation::ApplicationConfiguration* other = nullptr;
  for (const auto& c : all) {
    if (c.installer.product_id != request_.configuration.installer.product_id) other = &c;
  }
  // The test needs a second configured product; without one there is nothing to overlap with.
  ASSERT_NE(other, nullptr);
  // This location is the parent of the target, C:\Program Files\Velmor, so the other product
  // surrounds it.
  effects_.registered[other->installer.uninstall_registry_key] = "C:\\Program Files";
  ASSERT_TRUE(run());
  EXPECT_NE(std::ranges::find(log_, "install directory overlaps the " + other->installer.product_id +
                                        " installation at C:\\Program Files"),
            log_.end());

  log_.clear();
  // Velmor2 begins with the target's path as text but is a sibling directory, so the overlap has
  // to be judged by whole path components.
  effects_.registered[other->installer.uninstall_registry_key] = "C:\\Program Files\\Velmor2";
  ASSERT_TRUE(run());
  for (const auto& line : log_) EXPECT_FALSE(line.starts_with("install directory overlaps")) << line;
}

}  // namespace
}  // namespace velmor::platform
