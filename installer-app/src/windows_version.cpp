/*
 * Turns a dotted Windows version into a pair of numbers, gives that pair the name people know, and
 * builds the Chinese question for systems that are too old. All of it is plain string work without
 * Windows calls.
 */
#include "installer-app/windows_version.hpp"

#include <charconv>

namespace velmor::app {

namespace {

// from_chars takes no plus sign, so one is dropped first: "+6" gives 6, while "", "6x" and a
// number above 32 bits give nullopt.
std::optional<std::uint32_t> parse_part(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<WindowsVersion> parse_current_version(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // The split is at the first dot, so "6.3" gives 6 and 3, but "6.3.1" fails because "3.1" is not
  // all digits.
  const auto major = parse_part(text.substr(0, dot)), minor = parse_part(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return WindowsVersion{*major, *minor};
}

std::string windows_version_name(const WindowsVersion& v) {
  if (v.major == 6) {
    switch (v.minor) {
      case 0:
        return "Vista";
      case 1:
        return "7";
      case 2:
        return "8";
      case 3:
        return "8.1";
      default:
        break;
    }
  }
  return std::to_string(v.major) + "." + std::to_string(v.minor);
}

std::string version_refusal_text(const WindowsVersion& v, std::string_view host) {
  return "当前系统为 Windows " + windows_version_name(v) + "，新版 维尔莫需要 Windows 10 或更高版本。\n\n是否前往 " +
         std::string(host) + " 下载适用于当前系统的旧版本？";
}

std::string website_host(std::string_view address) {
  if (address.starts_with("https://")) address.remove_prefix(8);
  // Cuts path, query, fragment and port: "host:8443/a" gives "host". Without a delimiter the whole
  // rest is kept.
  return std::string(address.substr(0, address.find_first_of("/?#:")));
}

}  // namespace velmor::app
