#pragma once
// One zstd frame of `bytes`, optionally against a reference prefix, for the
// delta maker.

#include <cstdint>
#include <span>
#include <string>

#include "installer-base/result.hpp"

namespace velmor::delta {

// `window_log` 0 leaves the level's own window; long-distance matching is on
// whenever a window is given.
base::Result<std::string> zstd_compress(std::span<const std::uint8_t> bytes, int level, int window_log,
                                        std::span<const std::uint8_t> prefix = {});

// The smallest window (as a power of two, at least zstd's minimum) that
// holds `size` bytes.
int window_log_for(std::uint64_t size);

}  // namespace velmor::delta
