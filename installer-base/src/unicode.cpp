/*
 * Unicode-aware trimming, lower-casing and caseless name comparison for UTF-8 text. Most functions
 * decode to scalars, look up a property or mapping, partly through utf8proc, and encode again. Two
 * case rules live side by side: to_lower maps text with its context, while upper_units and
 * same_name_ignoring_case map unit by unit as Windows does for names. Malformed input raises no
 * error here; how it is treated differs by function.
 */
#include "installer-base/unicode.hpp"

#include <utf8proc.h>

#include <vector>

#include "installer-base/utf.hpp"

namespace velmor::base {

// The 25 code points with the Unicode White_Space property. The zero width space U+200B is not
// among them, so trimming keeps it.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

std::vector<char32_t> decode_all(std::string_view text) {
  std::vector<char32_t> out;
  // A scalar takes at least one byte, so the byte count is an upper bound.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (auto c = decode_utf8(text, pos)) {
      out.push_back(*c);
    } else {
      // One replacement character per failed decode; the step forward keeps the loop from stalling
      // on a bad byte.
      out.push_back(0xFFFD);
      ++pos;
    }
  }
  return out;
}

bool is_cased(char32_t c) {
  const auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT) return true;
  const auto i = static_cast<utf8proc_int32_t>(c);
  // Catches cased characters that are not letters by category, such as the Roman numeral U+2160,
  // which lowers to U+2170.
  return utf8proc_tolower(i) != i || utf8proc_toupper(i) != i;
}

// Case_Ignorable: marks, format characters, modifiers and the word-internal
// punctuation that does not break a word.
bool is_case_ignorable(char32_t c) {
  switch (c) {
    case 0x27:
    case 0x2E:
    case 0x3A:
    case 0x5E:
    case 0x60:
    case 0xA8:
    case 0xAD:
    case 0xAF:
    case 0xB4:
    case 0xB7:
    case 0xB8:
    case 0x387:
    case 0x5F4:
    case 0x2018:
    case 0x2019:
    case 0x2024:
    case 0x2027:
    case 0xFE13:
    case 0xFE52:
    case 0xFE55:
    case 0xFF07:
    case 0xFF0E:
    case 0xFF1A:
    case 0xFF3E:
    case 0xFF40:
    case 0xFFE3:
      return true;
    default:
      break;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return false;
  }
}

// Capital sigma ends a word when a cased letter precedes it and none follows,
// looking past case-ignorable characters on both sides.
bool sigma_is_final(const std::vector<char32_t>& s, std::size_t i) {
  std::size_t j = i;
  bool before = false;
  while (j > 0) {
    const char32_t c = s[--j];
    // Tested before is_cased, because a character can be both: U+0345 is a mark with an upper-case
    // mapping, and it is skipped here.
    if (is_case_ignorable(c)) continue;
    before = is_cased(c);
    break;
  }
  if (!before) return false;
  for (std::size_t k = i + 1; k < s.size(); ++k) {
    if (is_case_ignorable(s[k])) continue;
    return !is_cased(s[k]);
  }
  // Only ignorable characters, or nothing, follow. A sigma after a cased letter and before a
  // closing full stop is therefore final, while a sigma standing alone already returned false
  // above.
  return true;
}

}  // namespace

// Bytes that do not decode are stepped over and do not count as control characters.
bool has_control_character(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto c = decode_utf8(text, pos);
    if (!c) {
      ++pos;
      continue;
    }
    if (is_control(*c)) return true;
  }
  return false;
}

// The result is a view into the caller's text and must not outlive it. Text of white space alone
// gives an empty view.
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    const auto c = decode_utf8(text, next);
    if (!c || !is_white_space(*c)) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last scalar.
    std::size_t lead = end - 1;
    while (lead > begin && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    std::size_t next = lead;
    const auto c = decode_utf8(text, next);
    // The decoded scalar must end exactly at end. For the bytes 'x', 0x20, 0x80 the step back
    // lands on the space, which decodes to one byte and stops short of end, so nothing is trimmed.
    if (!c || next != end || !is_white_space(*c)) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

// Bytes that do not decode come out as U+FFFD, so the result can be longer than the input.
std::string to_lower(std::string_view text) {
  const auto scalars = decode_all(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    const char32_t c = scalars[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    } else if (c == 0x130) {
      // The one unconditional multi-scalar lower-case mapping.
      append_utf8(out, U'i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {
      append_utf8(out, sigma_is_final(scalars, i) ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
    }
  }
  return out;
}

// Bytes from 0x80 up stay as they are, which keeps UTF-8 sequences intact and the length
// unchanged.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

namespace {

// Windows upper-cases single UTF-16 units: surrogates, and so supplementary
// characters, keep their case.
char32_t upper_unit(char32_t c) {
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  const auto upper = utf8proc_toupper(static_cast<utf8proc_int32_t>(c));
  // A result outside the 16-bit range cannot replace a single unit, so the character stays.
  return upper > 0xFFFF ? c : static_cast<char32_t>(upper);
}

template <typename Units>
bool same_units_ignoring_case(const Units& a, const Units& b) {
  // The mapping is one to one, so differing lengths settle it: U+00DF never equals "ss".
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_unit(static_cast<char32_t>(a[i])) != upper_unit(static_cast<char32_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::string upper_units(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t c : decode_all(text)) append_utf8(out, upper_unit(c));
  return out;
}

bool same_name_ignoring_case(const OsString& a, const OsString& b) {
#ifdef _WIN32
  return same_units_ignoring_case(a, b);
#else
  const auto text_a = os_to_utf8(a), text_b = os_to_utf8(b);
  // A name that has no UTF-8 form can only match exactly.
  if (!text_a || !text_b) return a == b;
  return same_units_ignoring_case(decode_all(*text_a), decode_all(*text_b));
#endif
}

}  // namespace velmor::base
