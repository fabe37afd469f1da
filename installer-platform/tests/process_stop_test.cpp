// The stop's waits, passes, forced ends, cancels and warnings, over scripted
// processes that exit after a given number of sleeps: the graceful path and
// the later passes, which Wine's Restart Manager never shows.
#include "installer-platform/process_stop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace velmor::platform {
namespace {

using namespace std::chrono_literals;

// Half of the int maximum, so that adding it to the sleep count, as request_close does, cannot
// overflow.
constexpr int kNever = std::numeric_limits<int>::max() / 2;

// One scripted process. Its delays count from the request, not from the start of the run: with
// exits_after_close = 2, a close requested after 3 sleeps lets it run through sleep 4 and shows it
// gone at sleep 5. A delay of 0 means gone at the next check, with no sleep between.
struct Proc {
  ProcessRef ref{};
  int exits_after_close = kNever;  // sleeps from the close request to its exit
  int exits_after_terminate = 0;   // sleeps from the forced end to its exit
  std::optional<std::string> terminate_warning{};
};

using Pass = base::Result<std::vector<Proc>>;

struct Script {
  // Counted from the start of the run, because handoff_running compares it directly with the sleep
  // count. Left empty, watch_handoff answers false.
  std::optional<int> handoff_exits_after{};  // set: the handoff runs from the directory
  std::vector<Pass> passes{};                // what each find_clients returns; nothing after the last
  // Returned by each close request, so a script with two passes yields it twice.
  std::optional<std::string> close_warning{};
};

// Gives "velmor.exe (pid 10), helper.exe (pid 11)" for two processes and an empty string for none.
// The expected events in the table spell out this format, so a change here must be made there too.
std::string list(const std::vector<ProcessRef>& refs) {
  std::string out;
  for (const auto& p : refs) out += (out.empty() ? "" : ", ") + p.name + " (pid " + std::to_string(p.pid) + ")";
  return out;
}

// Plays a Script back to run_process_stop and records the calls that matter in events. Time is the
// number of sleeps: nothing exits on its own, and a process counts as running while now_ is below
// its entry in exit_at_. The running checks leave no event, so the stop may poll them as often as
// it likes. Indexes refer to the list from the latest find_clients.
class ScriptedEffects final : public ProcessStopEffects {
 public:
  explicit ScriptedEffects(Script script) : script_(std::move(script)) {}

  std::vector<std::string> events{};

  // The only thing that moves the scripted clock; the test calls it from the timing's sleep hook.
  void sleep() { ++now_; }

  // The pid is only recorded; the answer depends on the script alone.
  bool watch_handoff(std::uint32_t pid) override {
    events.push_back("watch handoff " + std::to_string(pid));
    return script_.handoff_exits_after.has_value();
  }
  bool handoff_running() override { return script_.handoff_exits_after && now_ < *script_.handoff_exits_after; }

  base::Result<std::vector<ProcessRef>> find_clients() override {
    // Cleared before anything else, so that after an empty or failed listing an index from the
    // previous pass throws in at() instead of reading old processes.
    clients_.clear();
    exit_at_.clear();
    // Past the last scripted pass the listing is empty, which lets a stop that repeats until it
    // finds nothing come to an end. The event is a bare "find"; a pass scripted with an empty list
    // would record "find " with a trailing space.
    if (next_pass_ == script_.passes.size()) {
      events.push_back("find");
      return std::vector<ProcessRef>();
    }
    // A failed pass is used up as well, so a further call would move on to the next one.
    const auto& pass = script_.passes[next_pass_++];
    if (!pass) {
      events.push_back("find failed: " + pass.error());
      return base::fail(pass.error());
    }
    clients_ = *pass;
    // Found processes run on until a close or a forced end sets an earlier exit.
    exit_at_.assign(clients_.size(), kNever);
    std::vector<ProcessRef> refs;
    for (const auto& p : clients_) refs.push_back(p.ref);
    events.push_back("find " + list(refs));
    return refs;
  }

  bool client_running(std::size_t index) override { return now_ < exit_at_.at(index); }

  std::optional<std::string> request_close() override {
    events.push_back("close");
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      // The minimum keeps an exit that is already due. In the forced end row, the close at sleep 0
      // gives helper.exe exit 1 and leaves velmor.exe at kNever, so the report at 100 ms lists
      // velmor.exe alone.
      exit_at_[i] = std::min(exit_at_[i], now_ + clients_[i].exits_after_close);
    }
    return script_.close_warning;
  }

  std::optional<std::string> terminate(std::size_t index) override {
    const auto& p = clients_.at(index);
    events.push_back("terminate " + p.ref.name);
    // A forced end can bring an exit forward but never delay it. In the forced end row it comes at
    // sleep 2 with a delay of 1, so velmor.exe is gone at sleep 3. With the default delay of 0 the
    // process is gone at once, and no further wait is reported before the next find.
    exit_at_[index] = std::min(exit_at_[index], now_ + p.exits_after_terminate);
    return p.terminate_warning;
  }

 private:
  Script script_;
  int now_ = 0;  // sleeps so far
  std::size_t next_pass_ = 0;
  std::vector<Proc> clients_;
  std::vector<int> exit_at_;
};

// One case of the table: the inputs of a stop, then the exact events and result it must give. The
// defaults are three polls of graceful wait, no cancel, and success without warnings.
struct Row {
  std::string name{};
  Script script{};
  std::optional<std::uint32_t> handoff_pid{};
  std::chrono::milliseconds graceful{300};
  std::chrono::milliseconds handoff{1000};
  // 0 never cancels, as the first report is already number 1.
  int cancel_at = 0;  // the sink call (from 1) that cancels
  std::vector<std::string> events{};
  base::Result<std::vector<std::string>> result = std::vector<std::string>();
};

Pass found(std::vector<Proc> processes) { return processes; }

// These constants must stay above kRows: objects in one source file are initialized in order of
// definition, and the table copies their values.
const ProcessRef kVelmor{"velmor.exe", 10};
const ProcessRef kHelper{"helper.exe", 11};
const std::string kCancelled = "安装已取消";
const std::string kSnapshotError = "Access is denied. (os error 5)";
const std::string kCloseWarning = "Restart Manager session start failed with Win32 error 5";

// The time is the wait so far within the pass, and it runs on through the forced end. An empty
// process list leaves two spaces before the "@".
std::string exiting(const std::string& processes, int ms) {
  return "wait processes exiting: " + processes + " @" + std::to_string(ms);
}
std::string handoff(int ms) { return "wait client handoff exit @" + std::to_string(ms); }

// Each sink report is the event after a sleep of one poll (100 ms). A
// graceful report lists the processes still running after its sleep; a
// forced one lists those running before it.
const Row kRows[] = {
    {.name = "graceful exit, then a pass that finds nothing",
     .script = {.passes = {found({{.ref = kVelmor, .exits_after_close = 2}})}},
     .events = {"find velmor.exe (pid 10)", "close", exiting("velmor.exe (pid 10)", 100), exiting("", 200), "find"}},
    {.name = "a process started during the wait is found in the next pass, which counts from zero",
     .script = {.passes = {found({{.ref = kVelmor, .exits_after_close = 2}}),
                           found({{.ref = kHelper, .exits_after_close = 1}})}},
     .events = {"find velmor.exe (pid 10)", "close", exiting("velmor.exe (pid 10)", 100), exiting("", 200),
                "find helper.exe (pid 11)", "close", exiting("", 100), "find"}},
    {.name = "forced end of what remains after the graceful wait",
     .script = {.passes = {found(
                    {{.ref = kVelmor, .exits_after_terminate = 1}, {.ref = kHelper, .exits_after_close = 1}})}},
     .graceful = 200ms,
     .events = {"find velmor.exe (pid 10), helper.exe (pid 11)", "close", exiting("velmor.exe (pid 10)", 100),
                exiting("velmor.exe (pid 10)", 200), "terminate velmor.exe", exiting("velmor.exe (pid 10)", 300),
                "find"}},
    {.name = "a process gone before its graceful wait is not waited for",
     .script = {.passes = {found({{.ref = kVelmor, .exits_after_close = 0}})}},
     .events = {"find velmor.exe (pid 10)", "close", "find"}},
    {.name = "warnings of every pass, in order",
     .script = {.passes = {found({{.ref = kVelmor, .terminate_warning = "cannot be opened for forced shutdown"}}),
                           found({{.ref = kHelper, .exits_after_close = 0}})},
                .close_warning = kCloseWarning},
     .graceful = 100ms,
     .events = {"find velmor.exe (pid 10)", "close", exiting("velmor.exe (pid 10)", 100), "terminate velmor.exe",
                "find helper.exe (pid 11)", "close", "find"},
     .result = std::vector<std::string>{kCloseWarning, "velmor.exe (pid 10): cannot be opened for forced shutdown",
                                        kCloseWarning}},
    {.name = "the handoff wait ends when the handoff exits",
     .script = {.handoff_exits_after = 2},
     .handoff_pid = 42,
     .events = {"watch handoff 42", handoff(100), handoff(200), "find"}},
    {.name = "the handoff wait ends at its limit",
     .script = {.handoff_exits_after = kNever},
     .handoff_pid = 42,
     .handoff = 300ms,
     .events = {"watch handoff 42", handoff(100), handoff(200), handoff(300), "find"}},
    {.name = "a handoff from elsewhere is not waited for", .handoff_pid = 42, .events = {"watch handoff 42", "find"}},
    {.name = "cancel during the handoff wait",
     .script = {.handoff_exits_after = kNever, .passes = {found({{.ref = kVelmor}})}},
     .handoff_pid = 42,
     .cancel_at = 1,
     .events = {"watch handoff 42", handoff(100)},
     .result = base::fail(kCancelled)},
    {.name = "cancel during the graceful wait: nothing is ended by force",
     .script = {.passes = {found({{.ref = kVelmor}})}},
     .cancel_at = 2,
     .events = {"find velmor.exe (pid 10)", "close", exiting("velmor.exe (pid 10)", 100),
                exiting("velmor.exe (pid 10)", 200)},
     .result = base::fail(kCancelled)},
    {.name = "cancel during the wait after the forced end: no further pass",
     .script = {.passes = {found({{.ref = kVelmor, .exits_after_terminate = 2}}), found({{.ref = kHelper}})}},
     .graceful = 100ms,
     .cancel_at = 2,
     .events = {"find velmor.exe (pid 10)", "close", exiting("velmor.exe (pid 10)", 100), "terminate velmor.exe",
                exiting("velmor.exe (pid 10)", 200)},
     .result = base::fail(kCancelled)},
    {.name = "a failed listing ends the stop",
     .script = {.passes = {Pass(base::fail(kSnapshotError))}},
     .events = {"find failed: " + kSnapshotError},
     .result = base::fail(kSnapshotError)},
    {.name = "a failed later listing ends the stop without its warnings",
     .script = {.passes = {found({{.ref = kVelmor, .exits_after_close = 0}}), Pass(base::fail(kSnapshotError))},
                .close_warning = kCloseWarning},
     .events = {"find velmor.exe (pid 10)", "close", "find failed: " + kSnapshotError},
     .result = base::fail(kSnapshotError)},
};

// Runs each row with fresh effects, so the clock and the passes start from zero, and compares the
// whole event sequence, order included.
TEST(ProcessStop, ScriptedProcesses) {
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.name);
    ScriptedEffects effects(row.script);
    StopTiming timing;
    // Each sleep must last exactly one poll, since the clock counts sleeps and not milliseconds.
    timing.sleep = [&](std::chrono::milliseconds d) {
      EXPECT_EQ(d, timing.poll);
      effects.sleep();
    };
    timing.graceful = row.graceful;
    timing.handoff = row.handoff;
    int reports = 0;
    const auto result = run_process_stop(
        effects, row.handoff_pid,
        [&](const WaitStatus& status, std::chrono::milliseconds waited) -> base::Status {
          // Recorded before the cancel is decided, so the report that cancels is itself among the
          // expected events.
          effects.events.push_back("wait " + status.description() + " @" + std::to_string(waited.count()));
          if (++reports == row.cancel_at) return base::fail(kCancelled);
          // Turns a wait that keeps reporting forever into a failed row instead of a hanging test.
          // No row expects more than three reports.
          if (reports > 50) return base::fail("the stop does not end");
          return {};
        },
        timing);
    EXPECT_EQ(effects.events, row.events);
    if (!row.result) {
      // A stop that succeeds where an error is expected shows up as "no error" in the mismatch.
      EXPECT_EQ(result ? "no error" : result.error(), row.result.error());
    } else if (!result) {
      // Adds a failure without leaving the loop, so the remaining rows still run, and avoids
      // reading a value from a failed result.
      ADD_FAILURE() << result.error();
    } else {
      EXPECT_EQ(*result, *row.result);
    }
  }
}

}  // namespace
}  // namespace velmor::platform
