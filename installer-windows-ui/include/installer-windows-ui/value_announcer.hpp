#pragma once
// When the window tells assistive programs that the progress changed: the
// progress bar's value or the status text differs from what was last told,
// at most once a second, so that a screen reader is not flooded.

#include <chrono>
#include <optional>
#include <string>

#include "installer-windows-ui/accessible_page.hpp"

namespace velmor::ui {

inline constexpr std::chrono::seconds kValueAnnouncementInterval{1};

class ValueAnnouncer {
 public:
  // The progress bar to announce now, or nothing: unchanged, too soon after
  // the last announcement, or a page without a progress bar.
  std::optional<renderer::RegionKind> due(const AccessiblePage& page, std::chrono::steady_clock::time_point now);

 private:
  std::optional<std::string> told_;
  std::optional<std::chrono::steady_clock::time_point> last_;
};

}  // namespace velmor::ui
