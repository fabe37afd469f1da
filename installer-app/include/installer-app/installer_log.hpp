#pragma once
// The installer log: one shared, append-only file, "installer.log" in the
// installer directory (installer_directory.hpp: "velmor-installer" in the
// user's temporary directory when that is local, else in the system's).
// Logging never disturbs an installation: a line that cannot be written is
// dropped without a report. The directory is the private one of the download
// (PrivateDirectory): made so that only administrators may change it, held
// open from the first line on, and the file opened relative to it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "installer-base/private_directory.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

inline constexpr std::string_view kLogDirectoryName = "velmor-installer";
inline constexpr std::string_view kLogFileName = "installer.log";
inline constexpr std::size_t kMaxLogMessageScalars = 2048;

// The installer directory, chosen and opened on the first call for the
// current temporary directory (its notes are the log's first lines); the
// preferred place when no directory could be opened.
std::filesystem::path installer_directory_path();

// The installer directory itself, opened and held as for the log; the
// uninstaller keeps its copy there. Errors: why it cannot be opened.
base::Result<std::shared_ptr<const base::PrivateDirectory>> held_installer_directory();

// installer_directory_path() joined with "installer.log".
std::filesystem::path log_path();

// Appends "<seconds> pid=<pid> <message>\n"; returns nothing on purpose.
void append_log_line(std::string_view message);

// Several lines known at once, each as above, in one open and write of
// whole lines (up to 1 MiB per write), with one reading of the clock.
void append_log_lines(std::span<const std::string> messages);

// The same, reporting why a line was dropped; for tests and diagnostics.
base::Status try_append_log_line(std::string_view message);
base::Status try_append_log_lines(std::span<const std::string> messages);

// Lets go of the directory held since the first line; the next line chooses
// and opens it again.
void release_log_directory();

// Control characters become blanks; only the first 2048 scalar values stay.
std::string sanitize_log_message(std::string_view message);

std::string format_log_line(std::uint64_t seconds, std::uint32_t pid, std::string_view message);

}  // namespace velmor::app
