#pragma once
// Which base files a new file's patch is tried against.

#include <cstddef>
#include <string_view>
#include <vector>

#include "installer-bundle/manifest.hpp"

namespace velmor::delta {

// The edit distance (insertions, deletions, substitutions of one byte)
// between the path keys of two file names, their last path components.
std::size_t name_distance(std::string_view a, std::string_view b);

// Indexes into `base`: the file at `path` (same path key) alone when there is
// one; otherwise up to `limit` files whose extensions (after the last full
// stop of the name, by path key; none matches none) equal its own, nearest
// name_distance first, ties in manifest order.
std::vector<std::size_t> base_candidates(std::string_view path, const std::vector<bundle::PayloadFile>& base,
                                         std::size_t limit);

}  // namespace velmor::delta
