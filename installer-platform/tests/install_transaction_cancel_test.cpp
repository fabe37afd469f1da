// The transaction's cancel points, and its failures with and without a
// cancel asked meanwhile.
#include "installer-platform/install_transaction.hpp"

#include <gtest/gtest.h>

#include "install_transaction_fixture.hpp"

namespace velmor::platform {
namespace {

using namespace testing;

// A cancel at every point where one is honoured: the run fails as cancelled
// in the step it reached, and no later step runs.
TEST_F(TransactionTest, CancelPoints) {
  struct Case {
    std::string name;
    // Receives the sinks as well, because the hook it installs has to hold the cancel flag of this
    // very run.
    std::function<void(RecordingEffects&, InstallSinks&)> arrange;
    P phase;
    std::string last_call;
  };
  // Builds an arrange function that sets the flag on entry to the named effect, so the cancel
  // arrives while that effect is running. The name and the flag's pointer are captured by copy,
  // since the hook outlives both calls that create it.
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
         // One wait status makes the fake call its sink after the flag is set, so the cancel can
         // surface inside the effect. The next case shows no status: there the effect returns
         // normally and the cancel has to be noticed afterwards.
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
    // Copying the sinks copies only the pointer to the flag, so each case needs a flag of its own
    // or one cancel would carry over into the next case. It must be in place before arrange runs,
    // which captures it.
    sinks.cancel = std::make_shared<std::atomic<bool>>(false);
    c.arrange(effects, sinks);
    const auto result = run_installation(request_, sinks, effects);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().text, kInstallCancelledText) << c.name;
    EXPECT_TRUE(result.error().cancelled()) << c.name;
    EXPECT_EQ(result.error().phase, c.phase) << c.name;
    // The fake records an effect on entry, so the interrupted effect is itself the last entry.
    EXPECT_EQ(effects.calls.back(), c.last_call) << c.name;
  }
}

// Failures keep their text and the step they happened in; a cancel before a
// cancel point makes the run a cancel.
TEST_F(TransactionTest, FailuresCarryTheirKindAndStep) {
  effects_.payload_error = "installer bundle hash mismatch";
  auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, InstallErrorKind::Other);
  EXPECT_EQ(result.error().text, "installer bundle hash mismatch");
  EXPECT_EQ(result.error().phase, P::Preparing);
  // The fake reports all its progress before it returns this error, and still no later effect is
  // entered.
  EXPECT_EQ(effects_.calls, std::vector<std::string>{"open_payload"});

  // A fresh fake drops the recorded calls, the hook and the prepared errors together.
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
  // The flag belongs to the sinks, not to the fake, and is still set from the run before; left so,
  // this run would end as a cancel too.
  sinks_.cancel->store(false);
  result = run();
  ASSERT_FALSE(result);
  // Without a cancel the first file, 100 bytes, is placed, and the prepared error comes up at the
  // second.
  EXPECT_EQ(result.error().kind, InstallErrorKind::Other);
  EXPECT_EQ(result.error().phase, P::Writing);
  EXPECT_EQ(result.error().text, "write C:\\Program Files\\Velmor\\data\\a.bin: full");
  EXPECT_EQ(effects_.calls.back(), "place_files");

  effects_ = RecordingEffects();
  effects_.directory_status = base::fail("Access is denied. (os error 5)");
  result = run();
  ASSERT_FALSE(result);
  // The transaction puts the action and the directory in front of the effect's bare error. Making
  // the directory already counts as part of the Writing step.
  EXPECT_EQ(result.error().text, "create install directory C:\\Program Files\\Velmor: Access is denied. (os error 5)");
  EXPECT_EQ(effects_.calls.back(), "create_directory");
  EXPECT_EQ(result.error().phase, P::Writing);
}

// The cancel flag set where no cancel point follows before the failure: the
// failure keeps its own kind. Stopping is the exception, since its error
// fails the run only because of the cancel.
TEST_F(TransactionTest, ACancelTooLateToStopAFailureDoesNotDisguiseIt) {
  const struct {
    std::string name;
    std::function<void(RecordingEffects&)> arrange;
    // Left empty where the case needs no reaction to progress; the fixture then answers each
    // report with success.
    std::function<base::Status(const InstallProgress&)> on_progress;
    InstallErrorKind kind;
    P phase;
    std::string text;
  } late_cancels[] = {
      {"after the last digest piece", [](RecordingEffects& e) { e.payload_error = "installer bundle hash mismatch"; },
       [this](const InstallProgress& p) {
         // The last piece arrives as 300 of 300. The sink sets the flag but returns success, and
         // the fake then returns its payload error without reporting again, so nothing looks at
         // the flag in between.
         if (p.phase == P::Preparing && p.done == p.total) sinks_.cancel->store(true);
         return base::Status{};
       },
       InstallErrorKind::Other, P::Preparing, "installer bundle hash mismatch"},
      {"while the directory is made",
       [this](RecordingEffects& e) {
         e.directory_status = base::fail("Access is denied. (os error 5)");
         // create_directory is given neither a progress sink nor a cancel check, so its own
         // failure is what comes back.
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
         // Without a cancel this same error would be only a warning and the run would go on. With
         // the flag set the run ends as cancelled, yet keeps the text of the stopping error.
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
    // Assigned for every case, also when empty, so that the first case's sink does not set the
    // flag in the later ones.
    on_progress_ = c.on_progress;
    const auto result = run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.kind) << c.name;
    EXPECT_EQ(result.error().phase, c.phase) << c.name;
    EXPECT_EQ(result.error().text, c.text) << c.name;
  }
}

// A progress sink's error ends the run with it.
TEST_F(TransactionTest, AProgressSinkErrorEndsTheRun) {
  on_progress_ = [](const InstallProgress& p) -> base::Status {
    // This report comes between writing the receipt and registering, so the run ends with the
    // receipt written and register_installation never entered.
    if (p.phase == P::Registering) return base::fail("window gone");
    return {};
  };
  const auto result = run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "window gone");
  EXPECT_EQ(result.error().phase, P::Registering);
  EXPECT_EQ(effects_.calls.back(), "write_receipt");
}

}  // namespace
}  // namespace velmor::platform
