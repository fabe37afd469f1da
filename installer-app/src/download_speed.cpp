/*
 * Measures download speed over a sliding window of samples and formats it for display. add must
 * get samples in time order, since the window is trimmed from the front. With samples at 0, 1, 2
 * and 3 seconds the first is dropped, and the rate runs from second 1.
 */
#include "installer-app/download_speed.hpp"

#include <cstdio>

namespace velmor::app {

void DownloadSpeed::add(TimePoint now, std::uint64_t received) {
  samples_.push_back({now, received});
  // The window keeps at least two samples and reaches back about two seconds.
  while (samples_.size() > 2 && now - samples_[1].time >= std::chrono::seconds(2)) samples_.pop_front();
}

std::optional<std::uint64_t> DownloadSpeed::bytes_per_second(TimePoint now) const {
  if (samples_.empty()) return std::nullopt;
  const auto& oldest = samples_.front();
  const auto elapsed = std::chrono::duration<double>(now - oldest.time).count();
  // Too short a span gives no figure, which also keeps the division away from zero.
  if (elapsed <= 0.2) return std::nullopt;
  const auto latest = samples_.back().received;
  if (latest < oldest.received) return 0;  // a new transfer started over
  return static_cast<std::uint64_t>(static_cast<double>(latest - oldest.received) / elapsed);
}

std::string speed_text(std::uint64_t bytes_per_second) {
  if (bytes_per_second < 1024) return std::to_string(bytes_per_second) + " B/s";
  char text[32];
  const double kib = static_cast<double>(bytes_per_second) / 1024.0;
  // From 1023.95 on, "%.1f" would print "1024.0 KB/s"; such values become "1.0 MB/s".
  if (kib < 1023.95) {
    std::snprintf(text, sizeof text, "%.1f KB/s", kib);
  } else {
    std::snprintf(text, sizeof text, "%.1f MB/s", kib / 1024.0);
  }
  return text;
}

}  // namespace velmor::app
