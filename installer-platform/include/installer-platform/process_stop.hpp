#pragma once
// Stopping the client processes that run from an installation directory: the
// waits, passes and warnings, over the effects that see and end processes,
// so that the graceful path and the later passes are tested without Windows.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-platform/wait_status.hpp"

namespace velmor::platform {

// Receives what the stop is waiting for; an error (a cancel) ends the stop.
using StopStatusSink = std::function<base::Status(const WaitStatus& status, std::chrono::milliseconds waited)>;

struct StopTiming {
  std::function<void(std::chrono::milliseconds)> sleep;  // the real clock when empty
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds graceful{5000};
  std::chrono::milliseconds handoff{60000};
};

// What the stop does to the processes of one installation directory.
class ProcessStopEffects {
 public:
  virtual ~ProcessStopEffects() = default;

  // Starts watching process `pid` when its image lies inside the directory;
  // false when it does not, or is gone, or cannot be read.
  virtual bool watch_handoff(std::uint32_t pid) = 0;
  // Whether the watched handoff process still runs.
  virtual bool handoff_running() = 0;

  // Every process but this one whose image lies inside the directory,
  // parents first; they stay watched until the next call. An error when the
  // processes cannot be listed or a running one's identity cannot be read.
  virtual base::Result<std::vector<ProcessRef>> find_clients() = 0;
  // Whether the process at `index` of the last find_clients still runs.
  virtual bool client_running(std::size_t index) = 0;
  // Asks every process of the last find_clients to close; a warning when
  // the request could not be made.
  virtual std::optional<std::string> request_close() = 0;
  // Ends the process at `index` of the last find_clients by force, unless
  // its pid now names another process; a warning when it could not.
  virtual std::optional<std::string> terminate(std::size_t index) = 0;
};

// Waits up to `timing.handoff` for the handoff process (when it runs from the
// directory), then in passes until a pass finds nothing: asks the clients to
// close, waits up to `timing.graceful`, ends those that remain by force and
// waits until they are gone. Returns the warnings met on the way; errors
// only from find_clients or the sink.
base::Result<std::vector<std::string>> run_process_stop(ProcessStopEffects& effects,
                                                        std::optional<std::uint32_t> handoff_pid,
                                                        const StopStatusSink& sink, const StopTiming& timing);

}  // namespace velmor::platform
