#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "installer-base/result.hpp"

namespace velmor::delta {

// The largest base file a suffix diff is made against: the suffix array's
// indexes are 32-bit.
inline constexpr std::uint64_t kMaxSuffixDiffBase = 0x7fffffffu;

// A suffix-diff patch (suffix_diff.hpp) that turns `base` into `next`.
base::Result<std::string> make_suffix_diff(std::span<const std::uint8_t> base, std::span<const std::uint8_t> next,
                                           int level);

}  // namespace velmor::delta
