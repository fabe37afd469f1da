#pragma once
// Unicode text rules shared by paths, channels and manifests.

#include <string>
#include <string_view>

#include "installer-base/os_string.hpp"

namespace velmor::base {

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// U+0000 to U+001F and U+007F to U+009F.
constexpr bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// True when any scalar of the valid UTF-8 `text` is a control character.
bool has_control_character(std::string_view text);

// Removes White_Space characters at both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-case mapping of valid UTF-8 text (multi-scalar
// mappings such as U+0130 and the final form of capital sigma included).
std::string to_lower(std::string_view text);

// Each UTF-16 unit of valid UTF-8 text by its simple upper-case form, as
// NTFS compares names (its upper-case table): supplementary characters keep
// their case. Two names of equal upper forms are one name there.
std::string upper_units(std::string_view text);

// ASCII-only lower-casing, for names the system compares that way.
std::string ascii_lower(std::string_view text);

// Whether Windows takes the two names for one: compared as UTF-16 units,
// each by its simple upper-case form, as CompareStringOrdinal does when it
// ignores case. Names that are not Unicode compare exactly.
bool same_name_ignoring_case(const OsString& a, const OsString& b);

}  // namespace velmor::base
