#pragma once
// How the controller watches a download. Every call comes on the download's
// thread, synchronously; none may block for long.

#include <cstdint>
#include <optional>
#include <string_view>

#include "installer-download/update_policy.hpp"

namespace velmor::download {

struct ProgressReport {
  std::optional<std::uint64_t> received;  // absent in a transfer's first report
  std::uint64_t total = 0;                // always the policy's size

  bool operator==(const ProgressReport&) const = default;
};

class DownloadObserver {
 public:
  virtual ~DownloadObserver() = default;
  virtual bool is_cancelled() = 0;
  virtual void log(std::string_view line) = 0;
  virtual void release_resolved(const ResolvedRelease& release) = 0;
  virtual void progress(const ProgressReport& report) = 0;
};

}  // namespace velmor::download
