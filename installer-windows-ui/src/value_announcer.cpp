#include "installer-windows-ui/value_announcer.hpp"

namespace velmor::ui {

std::optional<renderer::RegionKind> ValueAnnouncer::due(const AccessiblePage& page,
                                                        std::chrono::steady_clock::time_point now) {
  const auto* bar = find_element(page, renderer::RegionKind::ProgressBar);
  if (bar == nullptr) return std::nullopt;
  // The status text travels as the bar's description; both count.
  auto shown = bar->value + '\n' + bar->description;
  if (shown == told_) return std::nullopt;
  // The first value is what the page opened with: told at once.
  if (last_ && now - *last_ < kValueAnnouncementInterval) return std::nullopt;
  told_ = std::move(shown);
  last_ = now;
  return bar->region;
}

}  // namespace velmor::ui
