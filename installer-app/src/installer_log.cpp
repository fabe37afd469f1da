#include "installer-app/installer_log.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "installer-app/installer_directory.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "log_platform.hpp"

namespace velmor::app {

// Keeps a message on one line and bounded in length. Control characters, line breaks among them,
// become spaces, and anything past the limit is cut at a character boundary.
std::string sanitize_log_message(std::string_view message) {
  std::string out;
  // A scalar takes at most 4 bytes in UTF-8, so the output fits without growing.
  out.reserve(std::min(message.size(), kMaxLogMessageScalars * 4));
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kMaxLogMessageScalars && pos < message.size(); ++count) {
    auto c = base::decode_utf8(message, pos);
    if (!c) {
      c = 0xFFFD;
      // Steps past the bad byte; without this, malformed input would be decoded at the same place
      // again.
      ++pos;
    }
    base::append_utf8(out, base::is_control(*c) ? U' ' : *c);
  }
  return out;
}

// With seconds 1700, pid 42 and message "ready" this gives "1700 pid=42 ready" and a newline.
std::string format_log_line(std::uint64_t seconds, std::uint32_t pid, std::string_view message) {
  return std::to_string(seconds) + " pid=" + std::to_string(pid) + " " + sanitize_log_message(message) + "\n";
}

namespace {

// The installer directory, chosen (and made private) once for the user's
// temporary directory and held from the first line on, so that nobody can
// swap it for a link between lines. Any thread may log: the first caller
// opens it.
struct HeldDirectory {
  std::mutex mutex;
  std::optional<std::filesystem::path> preferred;
  std::shared_ptr<const base::PrivateDirectory> directory;
};

// A function-local static is initialized once even when several threads log first at the same
// time.
HeldDirectory& held_directory() {
  static HeldDirectory held;
  return held;
}

base::Status append_lines(const base::PrivateDirectory& directory, std::span<const std::string> messages);

base::Result<std::shared_ptr<const base::PrivateDirectory>> installer_directory() {
  const auto places = detail::installer_directory_places();
  auto& held = held_directory();
  const std::lock_guard lock(held.mutex);
  if (held.directory && held.preferred == places.preferred) return held.directory;
  held.directory.reset();
  auto opened = open_installer_directory(
      places, [](const base::PrivateDirectory& directory) { return directory.nonlocal_reason(); });
  if (!opened) return base::fail("installer log directory is not usable: " + opened.error());
  held.preferred = places.preferred;
  held.directory = std::make_shared<const base::PrivateDirectory>(std::move(opened->directory));
  // Why something was set aside or another place taken, before any line.
  (void)append_lines(*held.directory, opened->notes);
  return held.directory;
}

// Whole lines only, and no more than this to one write.
constexpr std::size_t kMostBytesPerWrite = 1 << 20;

// The lines of a batch share one time stamp and go out in blocks. When a block fails, earlier ones
// stay in the file and the rest is given up.
base::Status append_lines(const base::PrivateDirectory& directory, std::span<const std::string> messages) {
  if (messages.empty()) return {};
  const auto seconds = detail::unix_seconds_now();
  if (!seconds) return base::fail(seconds.error());
  const auto pid = base::current_process_id();
  std::string block;
  for (const auto& message : messages) {
    auto line = format_log_line(*seconds, pid, message);
    // Flushes before the line that would exceed the limit. The test for an empty block lets a
    // single oversized line through whole instead of writing nothing first.
    if (!block.empty() && block.size() + line.size() > kMostBytesPerWrite) {
      if (auto s = directory.append(kLogFileName, block); !s) return s;
      block.clear();
    }
    block += line;
  }
  return directory.append(kLogFileName, block);
}

}  // namespace

base::Status try_append_log_lines(std::span<const std::string> messages) {
  auto directory = installer_directory();
  if (!directory) return base::fail(directory.error());
  return append_lines(**directory, messages);
}

base::Result<std::shared_ptr<const base::PrivateDirectory>> held_installer_directory() { return installer_directory(); }

std::filesystem::path installer_directory_path() {
  if (auto directory = installer_directory()) return (*directory)->path();
  const auto places = detail::installer_directory_places();
  return places.preferred.empty() ? places.fallback : places.preferred;
}

std::filesystem::path log_path() { return installer_directory_path() / kLogFileName; }

base::Status try_append_log_line(std::string_view message) {
  const std::string line(message);
  return try_append_log_lines({&line, 1});
}

// Lets go of the held directory, for example so that it can be removed. A later log call opens it
// again.
void release_log_directory() {
  auto& held = held_directory();
  const std::lock_guard lock(held.mutex);
  held.directory.reset();
}

void append_log_line(std::string_view message) { (void)try_append_log_line(message); }

void append_log_lines(std::span<const std::string> messages) { (void)try_append_log_lines(messages); }

}  // namespace velmor::app
