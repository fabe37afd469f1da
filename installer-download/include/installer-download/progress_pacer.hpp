#pragma once
// When a transfer reports its progress: at its first chunk, whenever the
// whole percentage changes, and otherwise at most every heartbeat.

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmor::download {

// min(100, received × 100 / max(total, 1)); a product past 64 bits is 100.
std::uint64_t download_percentage(std::uint64_t received, std::uint64_t total);

class ProgressPacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  ProgressPacer(std::uint64_t total, std::chrono::milliseconds heartbeat) : total_(total), heartbeat_(heartbeat) {}

  // Whether `received` bytes at `now` make a report; a report made counts
  // from then on.
  bool due(std::uint64_t received, TimePoint now);

 private:
  std::uint64_t total_;
  std::chrono::milliseconds heartbeat_;
  std::optional<std::uint64_t> last_percent_;
  TimePoint last_report_{};
};

}  // namespace velmor::download
