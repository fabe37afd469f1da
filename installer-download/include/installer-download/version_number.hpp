#pragma once
// The version number rule shared by the policy request, the user agent and
// the policy's release: 2 to 4 dot-separated parts of 1 to 6 ASCII digits.

#include <compare>
#include <optional>
#include <string_view>

namespace velmor::download {

bool is_version_number(std::string_view text);

// Part by part as numbers, a missing part counting as 0 (1.2 == 1.2.0);
// nothing when either fails the rule.
std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b);

}  // namespace velmor::download
