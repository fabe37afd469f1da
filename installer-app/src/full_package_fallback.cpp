#include "installer-app/full_package_fallback.hpp"

#include "installer-app/delta_change.hpp"
#include "installer-download/delta_choice.hpp"

namespace velmor::app {

namespace {

// The fallback's download as the installation's sinks hear it: its log
// lines, its cancel; its progress is the install's to show.
class InstallObserver final : public download::DownloadObserver {
 public:
  explicit InstallObserver(const platform::InstallSinks& sinks) : sinks_(sinks) {}
  bool is_cancelled() override { return sinks_.cancel && sinks_.cancel->load(); }
  void log(std::string_view line) override {
    if (sinks_.log) sinks_.log(line);
  }
  void release_resolved(const download::ResolvedRelease&) override {}
  void progress(const download::ProgressReport&) override {}

 private:
  const platform::InstallSinks& sinks_;
};

InstallStatus as_other_failure(platform::InstallError error) {
  error.kind = platform::InstallErrorKind::Other;
  return std::unexpected(std::move(error));
}

}  // namespace

InstallRun with_full_package_fallback(InstallRun run) {
  return [run = std::move(run)](const platform::InstallRequest& request,
                                const platform::InstallSinks& sinks) -> InstallStatus {
    auto outcome = run(request, sinks);
    if (outcome || outcome.error().kind != platform::InstallErrorKind::ChangeNotApplied) return outcome;
    auto* fallback = dynamic_cast<FullPackageFallback*>(request.source.change.get());
    if (!fallback) return as_other_failure(std::move(outcome.error()));
    if (sinks.log) sinks.log(download::full_package_line(outcome.error().text));
    InstallObserver observer(sinks);
    auto full = fallback->full_package(observer);
    if (!full) {
      return std::unexpected(platform::InstallError{platform::InstallPhase::Preparing,
                                                    platform::InstallErrorKind::Other,
                                                    "full package after the delta: " + full.error()});
    }
    auto retry = request;
    retry.source = full->source;
    retry.manifest = full->manifest;
    auto installed = run(retry, sinks);
    // The full package is this run's own download: not kept for another.
    if (installed && full->source.file) (void)full->source.file->delete_on_close();
    if (!installed && installed.error().kind == platform::InstallErrorKind::ChangeNotApplied) {
      return as_other_failure(std::move(installed.error()));
    }
    return installed;
  };
}

}  // namespace velmor::app
