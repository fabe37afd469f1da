/*
 * Decides whether a payload path may be unpacked below a folder, and turns paths into lookup keys
 * and native paths. is_safe_relative_path splits at both kinds of slash and puts each component
 * through the name checks. The keys fold slashes and letter case, so different spellings of one
 * path meet. native_path_in checks nothing itself, so its input has to pass is_safe_relative_path
 * first.
 */
#include "installer-bundle/safe_path.hpp"

#include "installer-base/os_string.hpp"

#include <array>

#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"

namespace velmor::bundle {

namespace {

// What Windows takes as a device whatever the folder: the name before the
// first dot, trailing blanks dropped, is a DOS device name ("COM1", "nul",
// "CON .txt", and the superscript-digit ports "COM¹" to "LPT³").
bool is_reserved_device(std::string_view component) {
  auto stem = base::ascii_lower(component.substr(0, component.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static constexpr std::array<std::string_view, 6> plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
  for (auto name : plain) {
    if (stem == name) return true;
  }
  if (!stem.starts_with("com") && !stem.starts_with("lpt")) return false;
  // A superscript digit takes two bytes in UTF-8 and so misses the one-byte test below. "com10"
  // leaves "10", which is no device.
  const std::string_view port = std::string_view(stem).substr(3);
  if (port.size() == 1) return port[0] >= '1' && port[0] <= '9';
  return port == "\xC2\xB9" || port == "\xC2\xB2" || port == "\xC2\xB3";  // ¹ ² ³
}

// No file system of Windows holds a name longer than 255 UTF-16 units.
bool fits_a_name(std::string_view component) {
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < component.size();) {
    // decode_utf8 moves pos past the character it read; bytes that are not UTF-8 fail the whole
    // name.
    const auto c = base::decode_utf8(component, pos);
    if (!c) return false;
    units += *c > 0xFFFF ? 2 : 1;
  }
  return units <= 255;
}

bool is_safe_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  // Win32 drops trailing blanks and dots, so "a.txt." would open "a.txt" under a name that was not
  // checked.
  if (c.back() == ' ' || c.back() == '.') return false;
  if (c.find_first_of("<>\"|?*") != std::string_view::npos) return false;
  return !is_reserved_device(c) && fits_a_name(c);
}

}  // namespace

bool is_safe_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // On Windows a colon selects a drive or an alternate data stream.
  if (path.find(':') != std::string_view::npos) return false;
  if (base::has_control_character(path)) return false;
  std::size_t start = 0;
  while (true) {
    const auto end = path.find_first_of("/\\", start);
    // Empty components fail too: "a/" ends at 1, goes on at 2 and tests "", and "a//b" fails the
    // same way.
    if (!is_safe_component(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::string unsafe_path_text(std::string_view path) { return "payload path is unsafe: " + std::string(path); }

namespace {

std::string slashed(std::string_view path) {
  std::string out(path);
  for (auto& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

}  // namespace

std::string path_key(std::string_view path) { return base::to_lower(slashed(path)); }

std::string name_key(std::string_view path) { return base::upper_units(slashed(path)); }

std::filesystem::path native_path_in(const std::filesystem::path& directory, std::string_view payload_path) {
  std::filesystem::path out = directory;
  std::size_t start = 0;
  while (start <= payload_path.size()) {
    const auto end = payload_path.find_first_of("/\\", start);
    const auto part = payload_path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // On Windows a part such as "C:" would replace the folder here instead of extending it.
    out /= base::utf8_to_os(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace velmor::bundle
