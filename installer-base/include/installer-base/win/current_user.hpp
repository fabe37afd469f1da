#pragma once
// The signed-in user of this process, as access lists name it.

#include <string>

#include "installer-base/result.hpp"

namespace velmor::base {

// The token user's SID in string form ("S-1-5-21-...").
Result<std::string> current_user_sid();

}  // namespace velmor::base
