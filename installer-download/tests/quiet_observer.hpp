#pragma once
// An observer that hears nothing and never cancels, for tests about what a
// request does rather than what it reports.

#include <string_view>

#include "installer-download/download_observer.hpp"

namespace velmor::download::testing {

struct QuietObserver : DownloadObserver {
  bool is_cancelled() override { return false; }
  void log(std::string_view) override {}
  void release_resolved(const ResolvedRelease&) override {}
  void progress(const ProgressReport&) override {}
};

}  // namespace velmor::download::testing
