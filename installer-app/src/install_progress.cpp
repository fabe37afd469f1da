/*
 * Turns raw install events into status text and one overall percentage, and thins them out for the
 * window and the log. Both filters remember the last event they let through.
 */
#include "installer-app/install_progress.hpp"

#include <algorithm>

#include "installer-app/install_phase_table.hpp"
#include "installer-base/wide_arithmetic.hpp"
#include "installer-platform/wait_status.hpp"

namespace velmor::app {

std::string_view phase_text(platform::InstallPhase phase) {
  const auto* row = install_phase_row(phase);
  return row ? row->status_text : "";
}

std::string progress_status_text(const platform::InstallProgress& event) {
  return event.wait ? platform::wait_status_text(*event.wait) : std::string(phase_text(event.phase));
}

// Maps progress within a phase onto that phase's share of the bar. With a share of 10 to 90 and 1
// of 4 done, the result is 10 + 80 * 1 / 4 = 30. A total of zero counts as finished, and done
// beyond total is capped.
std::uint8_t progress_percentage(const platform::InstallProgress& e) {
  const auto* row = install_phase_row(e.phase);
  if (!row) return 0;
  if (e.total == 0) return row->last_percent;
  const std::uint64_t d = std::min(e.done, e.total);
  const unsigned stretch = row->last_percent - row->first_percent;
  return static_cast<std::uint8_t>(row->first_percent + base::mul_div(d, stretch, e.total));
}

// Passes an event on when the phase or the permille changes. Waiting events go through unfiltered,
// as does the first one after a wait, so that the wait text gets replaced.
bool ProgressForwarder::forward(const platform::InstallProgress& event) {
  const std::uint64_t permille = event.total == 0 ? 1000 : base::mul_div(event.done, 1000, event.total);
  const bool waiting = event.wait.has_value();
  if (phase_ == event.phase && !waiting && !waiting_ && permille == permille_) return false;
  phase_ = event.phase;
  waiting_ = waiting;
  permille_ = permille;
  return true;
}

// Gives a line per phase and ten-percent step: 31 to 39 after 30 stay silent, 40 is logged.
std::optional<std::string> ProgressLogLimiter::line_for(const platform::InstallProgress& event) {
  const auto percentage = progress_percentage(event);
  const int tens = percentage / 10;
  if (phase_ == event.phase && tens_ == tens) return std::nullopt;
  phase_ = event.phase;
  tens_ = tens;
  return "install phase " + std::string(platform::install_phase_name(event.phase)) + ", progress " +
         std::to_string(percentage) + "%";
}

}  // namespace velmor::app
