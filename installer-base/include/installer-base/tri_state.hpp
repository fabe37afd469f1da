#pragma once
// A yes/no choice that may not have been made: options, recorded choices and
// registration values all carry one.

namespace velmor::base {

enum class TriState { Unset, Yes, No };

// A choice neither given nor recorded takes the configuration's default.
constexpr bool chosen_or(TriState choice, bool by_default) {
  return choice == TriState::Unset ? by_default : choice == TriState::Yes;
}

constexpr TriState made(bool yes) { return yes ? TriState::Yes : TriState::No; }

}  // namespace velmor::base
