#pragma once
// A yes/no choice that may not have been made: options, recorded choices and
// registration values all carry one.

namespace velmor::base {

enum class TriState { Unset, Yes, No };

}  // namespace velmor::base
