/*
 * Runs a table of install outcomes through with_full_package_fallback and checks which sources get
 * installed, which error comes out and what is logged. For each case a lambda plays the installer:
 * it notes the source path it is given, answers its first call with one prepared status and later
 * calls with another. The change in the request either implements FullPackageFallback as well or
 * does not, which is how a case offers or withholds the full package.
 */
#include "installer-app/full_package_fallback.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer-app/delta_change.hpp"

namespace velmor::app {
namespace {

using platform::InstallErrorKind;
using platform::PayloadSource;

// The overrides do nothing because the lambda that plays the installer reads only the source path
// and leaves the change alone.
struct Change : platform::InPlaceChange {
  std::uint64_t bytes_to_write() const override { return 0; }
  base::Status apply(const base::HeldDirectory&, const platform::ChangeHooks&,
                     const std::function<base::Status(std::uint64_t)>&) override {
    return {};
  }
  bool replaced_any() const override { return false; }
};

// The request holds this object as a platform::InPlaceChange pointer, whose type shows nothing of
// the second base, so the fallback has to be found from the object itself.
struct ChangeWithFallback final : Change, FullPackageFallback {
  base::Result<DownloadArtifact> fetched;
  int fetches = 0;
  base::Result<DownloadArtifact> full_package(download::DownloadObserver& observer) override {
    ++fetches;
    observer.log("full package fetched");
    return fetched;
  }
};

// The phase is fixed at Writing since the checks compare only the kind and the text of an error.
InstallStatus failed(InstallErrorKind kind, std::string text) {
  return std::unexpected(platform::InstallError{platform::InstallPhase::Writing, kind, std::move(text)});
}

struct FallbackCase {
  const char* what;
  InstallStatus first;
  bool has_fallback;
  base::Result<DownloadArtifact> fetched;
  InstallStatus second;
  std::vector<std::string> runs;         // the source paths installed
  std::optional<InstallErrorKind> kind;  // nothing: success
  std::string text;
  bool logged;
};

std::vector<FallbackCase> fallback_cases() {
  DownloadArtifact full;
  full.source.kind = PayloadSource::Kind::Directory;  // nothing to delete afterwards
  full.source.path = "full";
  full.manifest.version = "6.1.0";
  return {
      {"applied", {}, true, full, {}, {"delta"}, std::nullopt, "", false},
      {"not applied",
       failed(InstallErrorKind::ChangeNotApplied, "base file a.dll differs"),
       true,
       full,
       {},
       {"delta", "full"},
       std::nullopt,
       "",
       true},
      {"not applied, the full package fails too",
       failed(InstallErrorKind::ChangeNotApplied, "differs"),
       true,
       full,
       failed(InstallErrorKind::Other, "disk full"),
       {"delta", "full"},
       InstallErrorKind::Other,
       "disk full",
       true},
      {"not applied, no full package",
       failed(InstallErrorKind::ChangeNotApplied, "differs"),
       true,
       base::fail("installer download returned HTTP 404"),
       {},
       {"delta"},
       InstallErrorKind::Other,
       "full package after the delta: installer download returned HTTP 404",
       true},
      {"not applied, no fallback",
       failed(InstallErrorKind::ChangeNotApplied, "differs"),
       false,
       full,
       {},
       {"delta"},
       InstallErrorKind::Other,
       "differs",
       false},
      {"replaced files, then failed",
       failed(InstallErrorKind::Other, "access denied"),
       true,
       full,
       {},
       {"delta"},
       InstallErrorKind::Other,
       "access denied",
       false},
      {"cancelled",
       failed(InstallErrorKind::Cancelled, "安装已取消"),
       true,
       full,
       {},
       {"delta"},
       InstallErrorKind::Cancelled,
       "安装已取消",
       false},
  };
}

// The decision after a change's run: only a change that replaced nothing and
// can name its full package is followed by that package, and what the user
// sees is the one outcome of the run.
TEST(FullPackageFallback, AChangeNotAppliedGivesWayToTheFullPackage) {
  for (const auto& c : fallback_cases()) {
    std::vector<std::string> runs;
    const auto run = with_full_package_fallback(
        [&](const platform::InstallRequest& r, const platform::InstallSinks&) -> InstallStatus {
          runs.push_back(r.source.path.string());
          // The path was pushed just before, so a size of 1 means the first call: "delta" gets
          // c.first, and "full" after it gets c.second.
          return runs.size() == 1 ? c.first : c.second;
        });
    auto change = std::make_shared<ChangeWithFallback>();
    change->fetched = c.fetched;
    platform::InstallRequest request;
    request.source.kind = PayloadSource::Kind::InPlaceChange;
    request.source.path = "delta";
    // Without a fallback the request carries a plain Change, while the unused ChangeWithFallback
    // still exists so that its fetch count can be checked as 0.
    request.source.change =
        c.has_fallback ? std::shared_ptr<platform::InPlaceChange>(change) : std::make_shared<Change>();
    std::vector<std::string> log;
    platform::InstallSinks sinks;
    sinks.log = [&](std::string_view line) { log.emplace_back(line); };
    sinks.cancel = std::make_shared<std::atomic<bool>>(false);
    const auto outcome = run(request, sinks);
    EXPECT_EQ(runs, c.runs) << c.what;
    if (!c.kind) {
      // The streamed message is evaluated only when the expectation fails, so error() is not read
      // from a successful outcome.
      EXPECT_TRUE(outcome) << c.what << ": " << outcome.error().text;
    } else {
      ASSERT_FALSE(outcome) << c.what;
      EXPECT_EQ(outcome.error().kind, *c.kind) << c.what;
      EXPECT_EQ(outcome.error().text, c.text) << c.what;
    }
    const std::string line =
        "delta update not used, taking the full package: " + (c.first ? std::string() : c.first.error().text);
    // Counting exact matches also catches a line logged twice. In the applied case c.first has no
    // error to read, so the bare prefix is what must be absent.
    EXPECT_EQ(std::ranges::count(log, line), c.logged ? 1 : 0) << c.what;
    // Fetches follow the log flag and not the number of runs: with the HTTP 404 case the package
    // is asked for once, yet only "delta" was installed.
    EXPECT_EQ(change->fetches, c.logged ? 1 : 0) << c.what;
  }
}

}  // namespace
}  // namespace velmor::app
