/*
 * Limits how often download progress is reported: a report is due when the whole percentage
 * changes or the heartbeat has passed since the last one.
 */
#include "installer-download/progress_pacer.hpp"

#include <algorithm>
#include <cstdint>

namespace velmor::download {

std::uint64_t download_percentage(std::uint64_t received, std::uint64_t total) {
  // Above this bound received * 100 would wrap.
  if (received > UINT64_MAX / 100) return 100;
  // A total of 0 divides by 1: 0 received gives 0, more gives 100.
  return std::min<std::uint64_t>(100, received * 100 / std::max<std::uint64_t>(total, 1));
}

bool ProgressPacer::due(std::uint64_t received, TimePoint now) {
  const auto percent = download_percentage(received, total_);
  if (last_percent_ && *last_percent_ == percent && now - last_report_ < heartbeat_) return false;
  last_percent_ = percent;
  last_report_ = now;
  return true;
}

}  // namespace velmor::download
