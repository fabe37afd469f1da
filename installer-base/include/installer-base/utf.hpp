#pragma once
// UTF-8 inside, UTF-16 only at Win32 calls: the one pair of conversions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::base {

// What Windows text that cannot become UTF-8 reports where no position is shown.
inline constexpr std::string_view kLoneSurrogateText = "invalid utf-16: lone surrogate found";

// decode_utf8 for a position that does not hold an ASCII byte.
std::optional<char32_t> decode_utf8_sequence(std::string_view text, std::size_t& pos);

// Decodes one scalar value at `pos`; on success advances `pos`. Returns
// nothing for an ill-formed sequence (overlong, surrogate, truncated, > U+10FFFF)
// and leaves `pos` unchanged. Paths and texts are mostly ASCII: that byte is
// decoded without a call.
inline std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos) {
  if (pos < text.size() && static_cast<unsigned char>(text[pos]) < 0x80) {
    return static_cast<unsigned char>(text[pos++]);
  }
  return decode_utf8_sequence(text, pos);
}

void append_utf8(std::string& out, char32_t scalar);

bool is_valid_utf8(std::string_view text);

// Fails with "invalid UTF-8 at byte N".
Result<std::u16string> utf8_to_utf16(std::string_view text);

// Fails with "invalid UTF-16 at code unit N" (an unpaired surrogate).
Result<std::string> utf16_to_utf8(std::u16string_view text);

// Replaces each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
std::string utf16_to_utf8_lossy(std::u16string_view text);

// wchar_t is UTF-16 on Windows; these spare the callers the casts.
#ifdef _WIN32
Result<std::wstring> to_wide(std::string_view text);
Result<std::string> from_wide(std::wstring_view text);
std::string from_wide_lossy(std::wstring_view text);
#endif

}  // namespace velmor::base
