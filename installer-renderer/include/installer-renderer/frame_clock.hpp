#pragma once
// Wall-clock time to background frame numbers: a fixed 42 ms period from one
// start instant per scene, looping over the page's frames.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-renderer/pages.hpp"

namespace velmor::renderer {

inline constexpr std::chrono::nanoseconds kFramePeriod{42000000};

// "frames/<page>/NNN.png" for the zero-based index.
std::string frame_image_path(Page page, std::size_t index);

// floor(elapsed / 42 ms) mod frames; an instant before start counts as 0.
std::size_t frame_at(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
                     std::size_t frame_count);

// The frame to show at `now` for the skin's page, or the asset store's text.
base::Result<std::size_t> current_frame_index(std::string_view skin, Page page,
                                              std::chrono::steady_clock::time_point start,
                                              std::chrono::steady_clock::time_point now);

}  // namespace velmor::renderer
