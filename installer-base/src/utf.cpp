/*
 * Converts between UTF-8 and UTF-16, with wide-string wrappers on Windows. Each conversion decodes
 * one scalar at a time, advancing a shared position, and appends it in the target encoding. The
 * strict forms stop at the first malformed unit and report its offset, while the lossy forms put
 * U+FFFD in its place and go on.
 */
#include "installer-base/utf.hpp"

#include <cstdint>

namespace velmor::base {

// Moves pos only on success; on failure it stays at the lead byte, so the caller must step forward
// itself or stop.
std::optional<char32_t> decode_utf8_sequence(std::string_view text, std::size_t& pos) {
  const auto n = text.size();
  if (pos >= n) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  // 0xC0 and 0xC1 could only begin overlong forms, and leads above 0xF4 only values past U+10FFFF,
  // so neither is accepted.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (n - pos < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Surrogates are not
  // scalar values and are refused too.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  pos += len;
  return c;
}

// Expects a scalar value, since the length is chosen by size alone. U+00E9 gives C3 A9: 0xE9 >> 6
// is 3, and its low six bits are 0x29.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!decode_utf8(text, pos)) return false;
  }
  return true;
}

namespace {

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which splits into D83D and
    // DE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// Decodes one scalar at `pos`, or nothing for an unpaired surrogate.
std::optional<char32_t> decode_utf16(std::u16string_view text, std::size_t& pos) {
  // The caller must ensure pos is inside the text. As with UTF-8, a failure leaves pos where it
  // was.
  const char16_t u = text[pos];
  if (u < 0xD800 || u > 0xDFFF) {
    ++pos;
    return u;
  }
  if (u <= 0xDBFF && pos + 1 < text.size() && text[pos + 1] >= 0xDC00 && text[pos + 1] <= 0xDFFF) {
    const char32_t c = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[pos + 1]) - 0xDC00);
    pos += 2;
    return c;
  }
  return std::nullopt;
}

}  // namespace

Result<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto at = pos;
    const auto c = decode_utf8(text, pos);
    if (!c) return fail("invalid UTF-8 at byte " + std::to_string(at));
    append_utf16(out, *c);
  }
  return out;
}

Result<std::string> utf16_to_utf8(std::u16string_view text) {
  std::string out;
  // Only a starting size: one unit can need three bytes, so the string may still grow.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto at = pos;
    const auto c = decode_utf16(text, pos);
    if (!c) return fail("invalid UTF-16 at code unit " + std::to_string(at));
    append_utf8(out, *c);
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (const auto c = decode_utf8(bytes, pos)) {
      append_utf8(out, *c);
    } else {
      // One replacement per maximal invalid prefix: skip the lead byte and
      // any continuation bytes that follow it.
      ++pos;
      while (pos < bytes.size() && (static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) ++pos;
      // For example, E2 82 41 gives one U+FFFD and then "A".
      append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (const auto c = decode_utf16(text, pos)) {
      append_utf8(out, *c);
    } else {
      // Only the unpaired surrogate is consumed; the unit after it is decoded afresh, so D83D 0041
      // gives U+FFFD and "A".
      ++pos;
      append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

#ifdef _WIN32
// The casts below reinterpret wide strings as UTF-16 in place, which needs units of equal size.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Result<std::wstring> to_wide(std::string_view text) {
  auto u = utf8_to_utf16(text);
  if (!u) return fail(u.error());
  // The length is passed explicitly, so embedded null characters survive.
  return std::wstring(reinterpret_cast<const wchar_t*>(u->data()), u->size());
}

Result<std::string> from_wide(std::wstring_view text) {
  return utf16_to_utf8({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}

std::string from_wide_lossy(std::wstring_view text) {
  return utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(text.data()), text.size()});
}
#endif

}  // namespace velmor::base
