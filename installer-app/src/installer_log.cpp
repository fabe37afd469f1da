#include "installer-app/installer_log.hpp"

#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"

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

void append_log_line(std::string_view message) { (void)try_append_log_line(message); }

}  // namespace velmor::app
