#pragma once
// A downloaded delta as the installation applies it: read through the file
// its download verified, judged against the installed files below the held
// installation directory, then staged and renamed (installer-delta). When
// it cannot be applied before any file is replaced, the full package of the
// same release is fetched and installed in the same run (see
// with_full_package_fallback).

#include "installer-app/download_message.hpp"
#include "installer-base/result.hpp"
#include "installer-download/download_observer.hpp"
#include "installer-download/installer_download.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// What a change's source offers in its place: the release's full package,
// downloaded and examined on the caller's thread.
class FullPackageFallback {
 public:
  virtual ~FullPackageFallback() = default;
  virtual base::Result<DownloadArtifact> full_package(download::DownloadObserver& observer) = 0;
};

// `stored` must be a delta (stored.delta set). Refuses, as examine_download
// does for a full package, a delta that does not read, whose manifest is
// not this client's, or whose version is not the release's. The artifact's
// source is the in-place change, which also is a FullPackageFallback.
base::Result<DownloadArtifact> examine_delta(const download::DownloadedInstaller& stored,
                                             const presentation::ApplicationConfiguration& configuration);

}  // namespace velmor::app
