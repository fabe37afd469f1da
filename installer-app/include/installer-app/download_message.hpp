#pragma once
// What a download worker of the online installer or the in-place update
// sends the user-interface thread: the release, progress, then either the
// examined artifact or the failure.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "installer-base/private_directory.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/install_request.hpp"

namespace velmor::app {

// The stored download, examined: its payload source (the open file the
// download verified), its manifest and total payload size.
struct DownloadArtifact {
  platform::PayloadSource source;
  bundle::PayloadManifest manifest;
  std::uint64_t total_size = 0;
  // The private directory the file lies in, held open until the install is
  // done with it.
  std::shared_ptr<const base::PrivateDirectory> directory;
};

struct ReleaseResolved {
  std::string version;
  std::uint64_t size = 0;
};

struct DownloadProgress {
  std::optional<std::uint64_t> received;  // absent in a transfer's first report
  std::uint64_t total = 0;
};

struct DownloadFinished {
  DownloadArtifact artifact;
};

struct DownloadFailed {
  std::string error;
};

using DownloadMessage = std::variant<ReleaseResolved, DownloadProgress, DownloadFinished, DownloadFailed>;

}  // namespace velmor::app
