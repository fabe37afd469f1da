#include "installer-app/windows_version.hpp"

#include <charconv>
#include <cstring>

#include "installer-base/utf.hpp"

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

std::optional<std::uint32_t> dword_value(const VersionKeyReader& read, std::string_view name) {
  const auto value = read(name);
  if (!value || value->type != kRegDword || value->bytes.size() != 4) return std::nullopt;
  std::uint32_t number = 0;
  std::memcpy(&number, value->bytes.data(), 4);  // little-endian, as Windows stores it
  return number;
}

// The REG_SZ's text without its terminating NULs.
std::optional<std::string> string_value(const VersionKeyReader& read, std::string_view name) {
  const auto value = read(name);
  if (!value || value->type != kRegSz || value->bytes.size() % 2 != 0) return std::nullopt;
  std::u16string units(value->bytes.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), value->bytes.data(), value->bytes.size());
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  auto text = base::utf16_to_utf8(units);
  if (!text) return std::nullopt;
  return *text;
}

}  // namespace

std::optional<WindowsVersion> windows_version_from(const VersionKeyReader& read) {
  if (const auto major = dword_value(read, "CurrentMajorVersionNumber")) {
    return WindowsVersion{*major, dword_value(read, "CurrentMinorVersionNumber").value_or(0)};
  }
  const auto text = string_value(read, "CurrentVersion");
  if (!text) return std::nullopt;
  return parse_current_version(*text);
}

std::string os_version_text_from(const VersionKeyReader& read) {
  const auto major = dword_value(read, "CurrentMajorVersionNumber");
  const auto minor = dword_value(read, "CurrentMinorVersionNumber");
  const auto build = string_value(read, "CurrentBuildNumber");
  if (!major || !minor || !build || build->empty() || build->find_first_not_of("0123456789") != std::string::npos) {
    return "unknown";
  }
  return std::to_string(*major) + "." + std::to_string(*minor) + "." + *build;
}

bool refuse_old_version(std::optional<WindowsVersion> version, std::string_view website,
                        const std::function<base::Result<bool>(std::string_view question)>& ask,
                        const std::function<base::Status(std::string_view address)>& open, Attendance attendance) {
  if (!version || version->major >= 10) return false;
  if (attendance == Attendance::Unattended) return true;
  const auto answer = ask(version_refusal_text(*version, website_host(website)));
  if (answer && *answer) (void)open(website);
  return true;
}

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
