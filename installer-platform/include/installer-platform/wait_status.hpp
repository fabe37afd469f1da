#pragma once
// What an installation is waiting for, how the log and the user hear of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

struct ProcessRef {
  std::string name;
  std::uint32_t pid = 0;
  bool operator==(const ProcessRef&) const = default;
};

struct WaitStatus {
  enum class Kind { ClientHandoffExit, ProcessesExiting, FileInUse };
  Kind kind = Kind::ClientHandoffExit;
  std::vector<ProcessRef> processes;  // exiting processes, or the file's holders
  std::string file;                   // FileInUse only
  std::uint64_t seconds = 0;

  // English, for the log: "processes exiting: velmor.exe (pid 42)".
  std::string description() const;
  // The same wait, whatever the seconds.
  bool same_wait(const WaitStatus& other) const;
};

// The Chinese text the setup and progress windows show.
std::string wait_status_text(const WaitStatus& status);

// Turns a stream of statuses into log lines and progress updates: a wait
// shows only once it has lasted 3 whole seconds; a new kind of wait logs
// "waiting: ...", its end logs "wait finished after at least N ms: ...".
class WaitStatusReporter {
 public:
  using Log = std::function<void(std::string_view line)>;
  // The status to show, or nothing once the wait is over.
  using Progress = std::function<void(const std::optional<WaitStatus>& status)>;

  WaitStatusReporter(Log log, Progress progress) : log_(std::move(log)), progress_(std::move(progress)) {}

  // `status.seconds` is set from `waited` (whole seconds).
  void update(WaitStatus status, std::chrono::milliseconds waited);
  void finish(std::chrono::milliseconds waited);

 private:
  Log log_;
  Progress progress_;
  std::optional<WaitStatus> current_;
};

// For deciding whether a process runs from the installation directory:
// "\\?\" removed, slashes made backslashes, trailing backslashes removed,
// full Unicode lower case.
std::string normalize_for_comparison(std::string_view path);

// `image` (normalised) equals `directory` (normalised) or lies below it.
bool lies_inside(std::string_view image, std::string_view directory);

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
};

// Indices of `found` ordered by their number of ancestors among `found`,
// fewest first, keeping snapshot order for equal depths: parents before children.
std::vector<std::size_t> order_by_ancestry(const std::vector<ProcessEntry>& found);

}  // namespace velmor::platform
