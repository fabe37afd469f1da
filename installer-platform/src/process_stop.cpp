/*
 * Runs the order of steps for stopping processes, leaving every system action to a
 * ProcessStopEffects. An optional wait for a handoff process comes first, then passes repeat until
 * one finds no client, which also catches processes that started during an earlier pass. The sink
 * is called after each sleep, and its failure ends the run with that error. Warnings do not stop
 * anything; they gather across passes and are returned at the end.
 */
#include "installer-platform/process_stop.hpp"

#include <thread>

namespace velmor::platform {

namespace {

class ProcessStop {
 public:
  ProcessStop(ProcessStopEffects& effects, const StopStatusSink& sink, const StopTiming& timing)
      : effects_(effects), sink_(sink), timing_(timing) {}

  base::Status wait_for_handoff(std::uint32_t pid) {
    if (!effects_.watch_handoff(pid)) return {};
    // Elapsed time is counted in poll steps, not read from a clock: a limit of 1000 ms with a 250
    // ms poll gives at most four sleeps. Running out of time is not an error, and the passes then
    // follow.
    for (std::chrono::milliseconds waited{0}; waited < timing_.handoff && effects_.handoff_running();) {
      sleep();
      waited += timing_.poll;
      if (auto s = sink_({WaitStatus::Kind::ClientHandoffExit, {}, "", 0}, waited); !s) return s;
    }
    return {};
  }

  // One pass; true when it found no client left.
  base::Result<bool> pass() {
    auto found = effects_.find_clients();
    if (!found) return base::fail(found.error());
    clients_ = std::move(*found);
    if (clients_.empty()) return true;
    if (auto warning = effects_.request_close()) warnings_.push_back(std::move(*warning));

    std::chrono::milliseconds waited{0};
    while (waited < timing_.graceful) {
      // False asks for another pass even though this pass's clients are gone, since only a fresh
      // search can show that no new ones appeared.
      if (running().empty()) return false;
      sleep();
      waited += timing_.poll;
      if (auto s = sink_({WaitStatus::Kind::ProcessesExiting, running(), "", 0}, waited); !s) {
        return base::fail(s.error());
      }
    }
    // Positions in `clients_` match those in the effects object because both come from the same
    // find_clients call.
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (!effects_.client_running(i)) continue;
      if (auto warning = effects_.terminate(i)) {
        warnings_.push_back(clients_[i].name + " (pid " + std::to_string(clients_[i].pid) + "): " + *warning);
      }
    }
    // This wait has no time limit of its own. It ends when the last client has exited or when the
    // sink returns a failure, which is how a caller cancels it.
    while (true) {
      const auto left = running();
      if (left.empty()) return false;
      sleep();
      waited += timing_.poll;
      if (auto s = sink_({WaitStatus::Kind::ProcessesExiting, left, "", 0}, waited); !s) return base::fail(s.error());
    }
  }

  std::vector<std::string> take_warnings() { return std::move(warnings_); }

 private:
  std::vector<ProcessRef> running() {
    std::vector<ProcessRef> refs;
    for (std::size_t i = 0; i < clients_.size(); ++i) {
      if (effects_.client_running(i)) refs.push_back(clients_[i]);
    }
    return refs;
  }

  void sleep() {
    if (timing_.sleep)
      timing_.sleep(timing_.poll);
    else
      std::this_thread::sleep_for(timing_.poll);
  }

  // The effects, sink and timing are borrowed and must outlive this object.
  ProcessStopEffects& effects_;
  const StopStatusSink& sink_;
  const StopTiming& timing_;
  std::vector<ProcessRef> clients_;
  std::vector<std::string> warnings_;
};

}  // namespace

base::Result<std::vector<std::string>> run_process_stop(ProcessStopEffects& effects,
                                                        std::optional<std::uint32_t> handoff_pid,
                                                        const StopStatusSink& sink, const StopTiming& timing) {
  ProcessStop stop(effects, sink, timing);
  if (handoff_pid) {
    if (auto s = stop.wait_for_handoff(*handoff_pid); !s) return base::fail(s.error());
  }
  while (true) {
    auto done = stop.pass();
    if (!done) return base::fail(done.error());
    if (*done) return stop.take_warnings();
  }
}

}  // namespace velmor::platform
