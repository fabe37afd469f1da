#pragma once
// A progress bar on standard error while it is a terminal; nothing in logs
// and pipes.

#include <cstdint>
#include <string>

namespace velmor::pack {

class ProgressBar {
 public:
  explicit ProgressBar(std::string label);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Redraws only when the whole percentage changes.
  void update(std::uint64_t done, std::uint64_t total);

 private:
  std::string label_;
  bool enabled_;
  bool shown_ = false;
  int last_ = -1;
};

}  // namespace velmor::pack
