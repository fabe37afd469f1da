/*
 * Turns elapsed time into a frame number of a page's looping animation, and a frame number into
 * the path of its image.
 */
#include "installer-renderer/frame_clock.hpp"

#include <cstdio>

#include "installer-renderer/skins.hpp"

namespace velmor::renderer {

// File numbers start at 1 and have at least three digits: index 0 gives 001.png, index 11 gives
// 012.png.
std::string frame_image_path(Page page, std::size_t index) {
  char number[24];
  std::snprintf(number, sizeof(number), "%03zu", index + 1);
  return "frames/" + std::string(page_name(page)) + "/" + number + ".png";
}

// With 3 frames and 4.5 periods elapsed, 4 % 3 gives frame 1. The early return avoids a division
// by zero and a negative time wrapping in the unsigned cast.
std::size_t frame_at(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point now,
                     std::size_t frame_count) {
  if (frame_count == 0 || now <= start) return 0;
  const auto elapsed =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count());
  return static_cast<std::size_t>((elapsed / static_cast<std::uint64_t>(kFramePeriod.count())) % frame_count);
}

base::Result<std::size_t> current_frame_index(std::string_view skin, Page page,
                                              std::chrono::steady_clock::time_point start,
                                              std::chrono::steady_clock::time_point now) {
  auto tree = skin_tree(skin);
  if (!tree) return base::fail(tree.error());
  auto count = count_frames(**tree, page_name(page));
  if (!count) return base::fail(count.error());
  return frame_at(start, now, *count);
}

}  // namespace velmor::renderer
