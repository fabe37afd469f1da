#include "installer-app/installer_log.hpp"

#include <system_error>

#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "log_platform.hpp"

namespace velmor::app {

std::string sanitize_log_message(std::string_view message) {
  std::string out;
  out.reserve(std::min(message.size(), kMaxLogMessageScalars * 4));
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kMaxLogMessageScalars && pos < message.size(); ++count) {
    auto c = base::decode_utf8(message, pos);
    if (!c) {
      c = 0xFFFD;
      ++pos;
    }
    base::append_utf8(out, base::is_control(*c) ? U' ' : *c);
  }
  return out;
}

std::string format_log_line(std::uint64_t seconds, std::uint32_t pid, std::string_view message) {
  return std::to_string(seconds) + " pid=" + std::to_string(pid) + " " + sanitize_log_message(message) + "\n";
}

base::Status try_append_log_line(std::string_view message) {
  const auto path = log_path();
  const auto directory = path.parent_path();
  if (directory.empty()) return base::fail("installer log path has no parent");

  if (auto s = base::make_directories(directory); !s) return s;
  // A junction or link here could send the log anywhere; only a real directory will do.
  auto status = base::link_status(directory);
  if (!status) return base::fail(status.error());
  if (status->kind != base::FileKind::Directory)
    return base::fail("installer log directory is not a regular directory");

  const auto seconds = detail::unix_seconds_now();
  if (!seconds) return base::fail(seconds.error());
  return detail::append_to_file(path, format_log_line(*seconds, base::current_process_id(), message));
}

void append_log_line(std::string_view message) { (void)try_append_log_line(message); }

}  // namespace velmor::app
