#pragma once
// The cancel both progress windows offer while an install runs: asked only
// where a cancel can still leave the installation as it was, and at most
// once.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "installer-app/failure_report.hpp"
#include "installer-base/result.hpp"
#include "installer-platform/install_transaction.hpp"

namespace velmor::app {

// A confirmation question box: true for Yes, an error when it could not be
// shown.
using AskQuestion = std::function<base::Result<bool>(std::string_view question)>;

class InstallCancel {
 public:
  // `flag` is the install worker's: set once the user confirms.
  explicit InstallCancel(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}

  // The latest progress event: its phase and whether it waits.
  void observe(const platform::InstallProgress& event);
  // Before the first event, during a wait, or in a phase whose row allows
  // it; never once cancelling.
  bool allowed() const;
  // Asks kExitQuestion when allowed. Yes sets the flag and starts the
  // cancel: true. No, or a question that could not be shown: false.
  bool request(const AskQuestion& ask);
  bool cancelling() const { return cancelling_; }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
  std::optional<platform::InstallPhase> phase_;
  bool waiting_ = false;
  bool cancelling_ = false;
};

}  // namespace velmor::app
