#pragma once
// What users see of an installation's progress: its percentage, the text of
// each phase, and the log lines a progress sink writes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

std::string_view phase_text(platform::InstallPhase phase);

// The status line of an event: what it waits for, else its phase's text.
std::string progress_status_text(const platform::InstallProgress& event);

// 0 to 100 from an event; products without overflow.
std::uint8_t progress_percentage(const platform::InstallProgress& event);

// Decides which events deserve an "install phase …" log line: a new phase
// or a new tens digit of the percentage.
class ProgressLogLimiter {
 public:
  // The line to log for this event, or nothing.
  std::optional<std::string> line_for(const platform::InstallProgress& event);

 private:
  std::optional<platform::InstallPhase> phase_;
  int tens_ = -1;
};

// Decides which events reach the window: a new phase, every waiting event
// and the first after a wait, a new tenth of a percent, the end. The window
// shows whole percents; the other events would only wake it (a few system
// calls each, thousands of them in a large install).
class ProgressForwarder {
 public:
  bool forward(const platform::InstallProgress& event);

 private:
  std::optional<platform::InstallPhase> phase_;
  bool waiting_ = false;
  std::uint64_t permille_ = 0;
};

}  // namespace velmor::app
