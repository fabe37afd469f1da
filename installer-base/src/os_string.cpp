/*
 * Converts between the system's own path strings and UTF-8: wide strings on Windows, bytes
 * elsewhere. The strict conversion answers nullopt for malformed text, while the lossy one still
 * returns something to show.
 */
#include "installer-base/os_string.hpp"

#include "installer-base/utf.hpp"

namespace velmor::base {

#ifdef _WIN32
std::optional<std::string> os_to_utf8(const OsString& value) {
  auto text = from_wide(value);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string os_to_utf8_lossy(const OsString& value) { return from_wide_lossy(value); }

OsString utf8_to_os(std::string_view text) {
  auto wide = to_wide(text);
  // Malformed UTF-8 is repaired before the second conversion, whose value() would throw if that
  // failed too.
  return wide ? std::move(*wide) : to_wide(utf8_lossy(text)).value();
}
#else
std::optional<std::string> os_to_utf8(const OsString& value) {
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

std::string os_to_utf8_lossy(const OsString& value) { return utf8_lossy(value); }

OsString utf8_to_os(std::string_view text) { return OsString(text); }
#endif

std::string shown_path(const std::filesystem::path& path) { return os_to_utf8_lossy(path.native()); }

}  // namespace velmor::base
