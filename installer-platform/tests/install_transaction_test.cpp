// The transaction's order, cancel points, warnings and progress, with a
// recording fake for everything it does to the world.
#include "installer-platform/install_transaction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "installer-presentation/environments.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

class RecordingEffects : public InstallEffects {
 public:
  std::vector<std::string> calls;
  // Called on entry to every effect with its name: the test's hook for
  // cancels and other interference.
  std::function<void(std::string_view)> on_call;

  // Payload verification: bytes hashed of `payload_length`, in `pieces`.
  std::uint64_t payload_length = 1000;
  int pieces = 4;
  std::map<std::string, std::string, std::less<>> registered;  // uninstall key → location
  std::optional<std::string> payload_error;
  base::Result<std::vector<std::string>> stopped = std::vector<std::string>();
  std::vector<WaitStatus> stop_waits;  // shown through the sink, 4 s apart
  base::Status directory_status;
  base::Result<std::optional<InstallReceipt>> receipt = std::optional<InstallReceipt>();
  std::optional<std::string> placement_error;  // after half the payload
  base::Status receipt_written;
  RegistrationResult registration{{"registration channel files: ok"}, {}};
  // Read, not recorded in `calls`: it changes nothing.
  base::Result<DirectorySurvey> survey = DirectorySurvey{};
  int surveys = 0;
  base::Status secured;
  bool already_secured = false;  // an existing directory on the list already
  std::optional<bool> secured_existing;
  std::vector<std::string> links_left;

  std::optional<std::string> canonical_directory(std::string_view directory) override { return std::string(directory); }
  std::optional<std::string> registered_location(std::string_view key) override {
    const auto found = registered.find(key);
    if (found == registered.end()) return std::nullopt;
    return found->second;
  }
  base::Result<DirectorySurvey> survey_directory(const InstallRequest&) override {
    ++surveys;
    return survey;
  }
  base::Result<bool> secure_directory(const InstallRequest&, bool existing,
                                      const std::function<void(std::string_view)>& link_left) override {
    enter("secure_directory");
    secured_existing = existing;
    if (existing && !already_secured) {
      for (const auto& link : links_left) link_left(link);
    }
    if (!secured) return base::fail(secured.error());
    return existing && !already_secured;
  }
  base::Status open_payload(const InstallRequest&, std::uint64_t, const StepProgress& progress) override {
    enter("open_payload");
    for (int i = 0; i <= pieces; ++i) {
      if (auto s = progress(payload_length * i / pieces, payload_length); !s) return s;
    }
    if (payload_error) return base::fail(*payload_error);
    return {};
  }
  base::Result<std::vector<std::string>> stop_processes(const InstallRequest&, const StopStatusSink& sink,
                                                        const StopTiming&) override {
    enter("stop_processes");
    std::chrono::milliseconds waited{0};
    for (const auto& status : stop_waits) {
      waited += std::chrono::milliseconds(4000);
      if (auto s = sink(status, waited); !s) return base::fail(s.error());
    }
    return stopped;
  }
  base::Status create_directory(const fs::path&) override {
    enter("create_directory");
    return directory_status;
  }
  base::Result<std::optional<InstallReceipt>> load_receipt(const fs::path& path) override {
    enter("load_receipt " + path.filename().string());
    return receipt;
  }
  base::Status place_files(const InstallRequest& request, PlacementHooks hooks,
                           const std::function<base::Status(std::uint64_t)>& progress) override {
    enter("place_files");
    std::uint64_t written = 0;
    for (const auto& file : request.manifest.files) {
      if (auto s = hooks.check_cancel(); !s) return s;
      if (placement_error && written > 0) return base::fail(*placement_error);
      written += file.size;
      if (auto s = progress(written); !s) return s;
    }
    return {};
  }
  void remove_obsolete_files(const InstallRequest&, const InstallReceipt&,
                             const std::function<void(std::string_view)>&) override {
    enter("remove_obsolete_files");
  }
  base::Status write_receipt(const InstallRequest&, const ReceiptRegistration&) override {
    enter("write_receipt");
    return receipt_written;
  }
  RegistrationResult register_installation(const RegistrationValues&, const InstallRequest&) override {
    enter("register_installation");
    return registration;
  }

 private:
  void enter(std::string name) {
    calls.push_back(name);
    if (on_call) on_call(name);
  }
};

bundle::PayloadFile file(std::string path, std::uint64_t size) { return {std::move(path), size, std::string(64, 'a')}; }

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    request_.configuration = presentation::load_active_configuration().value();
    const auto& installer = request_.configuration.installer;
    auto& m = request_.manifest;
    m.schema_version = 1;
    m.product_id = installer.product_id;
    m.version = "6.0.2";
    m.architecture = "x64";
    m.entry_executable = installer.application_executable;
    m.receipt_file_name = installer.receipt_file_name;
    m.files = {file(installer.application_executable, 100), file("data/a.bin", 150), file("empty.txt", 0),
               file("data/b.bin", 50)};
    request_.install_directory = "C:\\Program Files\\Velmor";
    sinks_.progress = [this](const InstallProgress& p) {
      EXPECT_EQ(p.total, 300u);
      events_.push_back(p);
      return on_progress_ ? on_progress_(p) : base::Status{};
    };
    sinks_.log = [this](std::string_view line) { log_.emplace_back(line); };
    sinks_.cancel = std::make_shared<std::atomic<bool>>(false);
    sinks_.sleep = [](std::chrono::milliseconds) {};
  }

  InstallStatus run() { return run_installation(request_, sinks_, effects_); }

  std::vector<std::pair<InstallPhase, std::uint64_t>> progress() const {
    std::vector<std::pair<InstallPhase, std::uint64_t>> out;
    for (const auto& e : events_) {
      if (!e.wait) out.emplace_back(e.phase, e.done);
    }
    return out;
  }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& line : log_) {
      if (line.starts_with("install warning: ")) out.push_back(line);
    }
    return out;
  }

  InstallRequest request_;
  InstallSinks sinks_;
  RecordingEffects effects_;
  std::vector<InstallProgress> events_;
  std::function<base::Status(const InstallProgress&)> on_progress_;
  std::vector<std::string> log_;
};

using P = InstallPhase;

TEST_F(TransactionTest, StepsInOrderWithProgressAgainstTheTotal) {
  ASSERT_TRUE(run());
  const std::vector<std::string> calls = {"open_payload",
                                          "stop_processes",
                                          "create_directory",
                                          "secure_directory",
                                          "load_receipt " + request_.manifest.receipt_file_name,
                                          "place_files",
                                          "write_receipt",
                                          "register_installation"};
  EXPECT_EQ(effects_.calls, calls);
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
  effects_.payload_length = std::uint64_t{1} << 62;
  request_.manifest.files = {file(request_.manifest.entry_executable, std::uint64_t{1} << 61)};
  sinks_.progress = [this](const InstallProgress& p) {
    events_.push_back(p);
    return base::Status{};
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(events_[2].phase, P::Preparing);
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
  EXPECT_EQ(warnings(), (std::vector<std::string>{
                            "install warning: stopping running client processes: velmor.exe (pid 7) did not stop",
                            "install warning: write install receipt: disk full",
                            "install warning: registration shortcuts: COM failed"}));
  EXPECT_NE(std::ranges::find(log_, "registration channel files: ok"), log_.end());

  log_.clear();
  effects_.stopped = base::fail("process snapshot failed");
  ASSERT_TRUE(run());
  EXPECT_EQ(warnings().front(), "install warning: stopping running client processes: process snapshot failed");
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
    auto request = request_;
    c.change(request);
    RecordingEffects effects;
    const auto result = run_installation(request, sinks_, effects);
    ASSERT_FALSE(result) << c.name;
    EXPECT_TRUE(result.error().text.starts_with(c.error_start)) << c.name << ": " << result.error().text;
    EXPECT_EQ(result.error().phase, std::nullopt) << c.name;
    EXPECT_EQ(result.error().kind, InstallErrorKind::Other) << c.name;
    EXPECT_TRUE(effects.calls.empty()) << c.name;
  }
  EXPECT_TRUE(events_.empty());
}

// Whose the directory is decides before anything is touched: another
// program's folder is refused; once the client is stopped and the directory
// held, before the first file, a new one is secured and this product's is
// brought to the access list.
TEST_F(TransactionTest, TheDirectoryIsClaimedBeforeAnythingIsWritten) {
  using Kind = DirectorySurvey::Kind;
  const std::vector<std::string> completed = {"open_payload",
                                              "stop_processes",
                                              "create_directory",
                                              "secure_directory",
                                              "load_receipt " + request_.manifest.receipt_file_name,
                                              "place_files",
                                              "write_receipt",
                                              "register_installation"};
  const auto denied = base::fail("Access is denied. (os error 5)");
  struct Case {
    std::string name;
    base::Result<DirectorySurvey> survey;
    base::Status secured;
    std::string error;  // none: success
    std::optional<P> phase;
    std::optional<bool> existing;  // as secured; none: not reached
    bool already = false;          // on the access list before the run
  } cases[] = {
      {"nothing there", DirectorySurvey{}, {}, "", {}, false},
      {"the registered installation", DirectorySurvey{Kind::Directory, true, {"Game.exe"}}, {}, "", {}, true},
      {"the registered installation, on the list already",
       DirectorySurvey{Kind::Directory, true, {"Game.exe"}},
       {},
       "",
       {},
       true,
       true},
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
  for (const auto& c : cases) {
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
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error().text;
      EXPECT_EQ(effects.calls, completed) << c.name;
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
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, c.error) << c.name;
    EXPECT_EQ(result.error().phase, c.phase) << c.name;
    EXPECT_FALSE(replaced_logged) << c.name;
    if (!c.phase) {
      EXPECT_TRUE(effects.calls.empty()) << c.name;
    } else {
      EXPECT_EQ(effects.calls.back(), "secure_directory") << c.name;
    }
  }
}

// A cancel at every point where one is honoured: the run fails as cancelled
// in the step it reached, and no later step runs.
TEST_F(TransactionTest, CancelPoints) {
  struct Case {
    std::string name;
    std::function<void(RecordingEffects&, InstallSinks&)> arrange;
    P phase;
    std::string last_call;
  };
  const auto cancel_on = [](std::string call) {
    return [call](RecordingEffects& e, InstallSinks& s) {
      e.on_call = [call, cancel = s.cancel](std::string_view name) {
        if (name == call) cancel->store(true);
      };
    };
  };
  const Case cases[] = {
      {"while verifying", cancel_on("open_payload"), P::Preparing, "open_payload"},
      {"while stopping the client",
       [](RecordingEffects& e, InstallSinks& s) {
         e.stop_waits = {WaitStatus{WaitStatus::Kind::ProcessesExiting, {}, {}, 0}};
         e.on_call = [cancel = s.cancel](std::string_view name) {
           if (name == "stop_processes") cancel->store(true);
         };
       },
       P::StoppingProcesses, "stop_processes"},
      {"after the client stopped",
       [](RecordingEffects& e, InstallSinks& s) {
         e.on_call = [cancel = s.cancel](std::string_view name) {
           if (name == "stop_processes") cancel->store(true);
         };
       },
       P::StoppingProcesses, "stop_processes"},
      {"while writing", cancel_on("place_files"), P::Writing, "place_files"},
  };
  for (const auto& c : cases) {
    RecordingEffects effects;
    auto sinks = sinks_;
    sinks.cancel = std::make_shared<std::atomic<bool>>(false);
    c.arrange(effects, sinks);
    const auto result = run_installation(request_, sinks, effects);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, kInstallCancelledText) << c.name;
    EXPECT_TRUE(result.error().cancelled()) << c.name;
    EXPECT_EQ(result.error().phase, c.phase) << c.name;
    EXPECT_EQ(effects.calls.back(), c.last_call) << c.name;
  }
}

// Failures keep their text and the step they happened in; a cancel that
// comes too late to stop a failure does not disguise it.
TEST_F(TransactionTest, FailuresCarryTheirKindAndStep) {
  effects_.payload_error = "installer bundle hash mismatch";
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallErrorKind::Other);
  EXPECT_EQ(result.error().text, "installer bundle hash mismatch");
  EXPECT_EQ(result.error().phase, P::Preparing);
  EXPECT_EQ(effects_.calls, std::vector<std::string>{"open_payload"});

  effects_ = RecordingEffects();
  effects_.placement_error = "write C:\\Program Files\\Velmor\\data\\a.bin: full";
  effects_.on_call = [this](std::string_view name) {
    if (name == "place_files") sinks_.cancel->store(true);
  };
  sinks_.cancel->store(false);
  // The fake checks the cancel before each file: the first one cancels.
  result = run();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().cancelled());

  effects_ = RecordingEffects();
  effects_.placement_error = "write C:\\Program Files\\Velmor\\data\\a.bin: full";
  sinks_.cancel->store(false);
  result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallErrorKind::Other);
  EXPECT_EQ(result.error().phase, P::Writing);
  EXPECT_EQ(result.error().text, "write C:\\Program Files\\Velmor\\data\\a.bin: full");
  EXPECT_EQ(effects_.calls.back(), "place_files");

  effects_ = RecordingEffects();
  effects_.directory_status = base::fail("Access is denied. (os error 5)");
  result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "create install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)");
  EXPECT_EQ(effects_.calls.back(), "create_directory");
  EXPECT_EQ(result.error().phase, P::Writing);

  // The cancel flag set where no cancel point follows before the failure:
  // the failure keeps its own kind. Stopping is the exception, since its
  // error fails the run only because of the cancel.
  const struct {
    std::string name;
    std::function<void(RecordingEffects&)> arrange;
    std::function<base::Status(const InstallProgress&)> on_progress;
    InstallErrorKind kind;
    P phase;
    std::string text;
  } late_cancels[] = {
      {"after the last digest piece", [](RecordingEffects& e) { e.payload_error = "installer bundle hash mismatch"; },
       [this](const InstallProgress& p) {
         if (p.phase == P::Preparing && p.done == p.total) sinks_.cancel->store(true);
         return base::Status{};
       },
       InstallErrorKind::Other, P::Preparing, "installer bundle hash mismatch"},
      {"while the directory is made",
       [this](RecordingEffects& e) {
         e.directory_status = base::fail("Access is denied. (os error 5)");
         e.on_call = [this](std::string_view name) {
           if (name == "create_directory") sinks_.cancel->store(true);
         };
       },
       {},
       InstallErrorKind::Other,
       P::Writing,
       "create install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)"},
      {"while stopping fails on its own",
       [this](RecordingEffects& e) {
         e.stopped = base::fail("process snapshot failed");
         e.on_call = [this](std::string_view name) {
           if (name == "stop_processes") sinks_.cancel->store(true);
         };
       },
       {},
       InstallErrorKind::Cancelled,
       P::StoppingProcesses,
       "process snapshot failed"},
  };
  for (const auto& c : late_cancels) {
    effects_ = RecordingEffects();
    sinks_.cancel->store(false);
    c.arrange(effects_);
    on_progress_ = c.on_progress;
    result = run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.error().phase, c.phase) << c.name;
    EXPECT_EQ(result.error().text, c.text) << c.name;
  }
}

// A progress sink's error ends the run with it.
TEST_F(TransactionTest, AProgressSinkErrorEndsTheRun) {
  on_progress_ = [](const InstallProgress& p) -> base::Status {
    if (p.phase == P::Registering) return base::fail("window gone");
    return {};
  };
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "window gone");
  EXPECT_EQ(result.error().phase, P::Registering);
  EXPECT_EQ(effects_.calls.back(), "write_receipt");
}

// Another product registered around or inside the target is logged, once.
TEST_F(TransactionTest, AnOverlappingEnvironmentIsLogged) {
  const auto all = presentation::load_all_configurations().value();
  const presentation::ApplicationConfiguration* other = nullptr;
  for (const auto& c : all) {
    if (c.installer.product_id != request_.configuration.installer.product_id) other = &c;
  }
  ASSERT_NE(other, nullptr);
  effects_.registered[other->installer.uninstall_registry_key] = "C:\\Program Files";
  ASSERT_TRUE(run());
  EXPECT_NE(std::ranges::find(log_, "install directory overlaps the " + other->installer.product_id +
                                        " installation at C:\\Program Files"),
            log_.end());

  log_.clear();
  effects_.registered[other->installer.uninstall_registry_key] = "C:\\Program Files\\Velmor2";
  ASSERT_TRUE(run());
  for (const auto& line : log_) EXPECT_FALSE(line.starts_with("install directory overlaps")) << line;
}

}  // namespace
}  // namespace velmor::platform
