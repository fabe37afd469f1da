#pragma once
// The version number rule shared by the policy request, the user agent and
// the policy's release: 2 to 4 dot-separated parts of 1 to 6 ASCII digits.

#include <string_view>

namespace velmor::download {

bool is_version_number(std::string_view text);

}  // namespace velmor::download
