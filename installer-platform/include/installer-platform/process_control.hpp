#pragma once
// Stopping the client processes that run from an installation directory, and
// asking which processes hold a file. Windows only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-platform/process_stop.hpp"
#include "installer-platform/wait_status.hpp"

namespace velmor::platform {

inline constexpr std::uint32_t kTerminatedExitCode = 1957;

// run_process_stop with the Windows effects: waits for the handoff process
// (when it runs from the directory), asks the client processes to close
// through the Restart Manager, terminates those that remain with exit code
// 1957, and repeats until none is left. Returns the warnings met on the
// way; errors only for an unreadable directory, a failed process snapshot
// or creation-time query, or the sink's error. `spared_pid` is left running
// wherever it runs from: the uninstaller that waits for its own copy.
base::Result<std::vector<std::string>> stop_client_processes(const std::filesystem::path& install_directory,
                                                             std::optional<std::uint32_t> handoff_pid,
                                                             const StopStatusSink& sink, const StopTiming& timing = {},
                                                             std::optional<std::uint32_t> spared_pid = std::nullopt);

// The forced stop of one process, watched through `process` (a HANDLE with
// synchronise rights, held since the process was found; not closed here) and
// named by its pid and creation time (100 ns units since 1601): when the pid
// now names another process, it is left alone. Returns a warning, or nothing
// when the process is gone or stopped.
std::optional<std::string> force_stop_process(std::intptr_t process, std::uint32_t pid, std::uint64_t created);

// Up to 16 processes holding `file`, by the Restart Manager; empty on failure.
std::vector<ProcessRef> query_file_holders(const std::filesystem::path& file);

}  // namespace velmor::platform
