#pragma once
// The download speed the waiting setup window shows: bytes per second over a
// sliding window of the last two seconds or so of progress reports.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace velmor::app {

class DownloadSpeed {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A progress report: `received` bytes at `now`.
  void add(TimePoint now, std::uint64_t received);

  // Bytes per second from the oldest sample kept, rounded down; nothing
  // until more than 0.2 s have passed since it.
  std::optional<std::uint64_t> bytes_per_second(TimePoint now) const;

 private:
  struct Sample {
    TimePoint time;
    std::uint64_t received;
  };
  std::deque<Sample> samples_;
};

// "512 B/s", "1.0 KB/s" (1024 B/s and up), "1.0 MB/s" (from 1023.95 KiB/s).
std::string speed_text(std::uint64_t bytes_per_second);

}  // namespace velmor::app
