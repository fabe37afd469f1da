#include <cstdio>

#include "installer-download/release_signature.hpp"

namespace velmor::download {

namespace {

constexpr std::string_view kFormatTag = "velmor-release-statement-v1";

// Exactly `width` ASCII digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t width) {
  int value = 0;
  // Reads the characters without a bounds check; parse_expiry has made sure of the 20 characters
  // before it calls this.
  for (std::size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

void append_statement_line(std::string& out, std::string_view name, std::string_view value) {
  out.append(name).append("=").append(value).append("\n");
}

void append_release_fields(std::string& out, const SignedRelease& release) {
  append_statement_line(out, "productId", release.product_id);
  append_statement_line(out, "environment", release.environment);
  append_statement_line(out, "platform", release.platform);
  append_statement_line(out, "arch", release.arch);
  append_statement_line(out, "version", release.version);
  append_statement_line(out, "size", std::to_string(release.size));
  append_statement_line(out, "sha256", release.sha256);
}

std::string release_statement(const SignedRelease& release, std::optional<std::string_view> expires) {
  std::string out(kFormatTag);
  out += "\n";
  append_release_fields(out, release);
  if (expires) append_statement_line(out, "expires", *expires);
  return out;
}

base::Result<std::chrono::sys_seconds> parse_expiry(std::string_view text) {
  using namespace std::chrono;
  constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
  const auto bad = [&] { return base::fail("update policy signature expiry is not a UTC time: " + std::string(text)); };
  if (text.size() != kShape.size()) return bad();
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A '0' in the shape marks a digit, which is checked below; other characters must match
    // exactly, so an offset such as "+00:00" is refused.
    if (kShape[i] != '0' && text[i] != kShape[i]) return bad();
  }
  const auto y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
  const auto h = digits(text, 11, 2), mi = digits(text, 14, 2), s = digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return bad();
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // 2023-02-30 stops here; the conversion to sys_days would turn it into 2 March.
  if (!date.ok()) return bad();
  return sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s};
}

std::string format_expiry(std::chrono::sys_seconds time) {
  using namespace std::chrono;
  // Rounding down keeps the clock part from being negative before 1970: one second before the
  // epoch gives 1969-12-31 and 23:59:59.
  const auto day_start = floor<days>(time);
  const year_month_day date{day_start};
  const hh_mm_ss clock{time - day_start};
  char text[32];
  std::snprintf(text, sizeof(text), "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace velmor::download
