#pragma once
// The removal of a tree that unelevated code could have written to: every
// entry opened relative to the open directory that holds it and never
// followed, so a link goes itself and nothing outside the tree is reached.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::base::detail {

// Removes `name` inside the open directory `parent` (a HANDLE on Windows, a
// descriptor elsewhere) with everything below it; a missing `name` is fine.
// A tree of more than `limit` entries or deeper than 64 directories is left
// as far as it got, with an error; so is one that something keeps filling.
// Errors: the system's text, or "<what> is too large to remove".
Status remove_tree(std::intptr_t parent, std::string_view name, std::size_t limit = 100000);

}  // namespace velmor::base::detail
