/*
 * Decides when the user may cancel a running install, from the last progress event seen, and
 * passes a confirmed cancel on through a shared atomic flag.
 */
#include "installer-app/install_cancel.hpp"

#include "installer-app/install_phase_table.hpp"

namespace velmor::app {

void InstallCancel::observe(const platform::InstallProgress& event) {
  phase_ = event.phase;
  waiting_ = event.wait.has_value();
}

bool InstallCancel::allowed() const {
  if (cancelling_) return false;
  if (!phase_ || waiting_) return true;
  const auto* row = install_phase_row(*phase_);
  return row && row->cancel_allowed;
}

// A missing answer counts as no. Once confirmed, cancelling_ makes allowed() false, so the
// question isn't asked twice.
bool InstallCancel::request(const AskQuestion& ask) {
  if (!allowed()) return false;
  const auto answer = ask(kExitQuestion);
  if (!answer || !*answer) return false;
  cancelling_ = true;
  flag_->store(true);
  return true;
}

}  // namespace velmor::app
