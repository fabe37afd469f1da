#include "installer-app/download_examination.hpp"

#include <algorithm>
#include <array>

#include "installer-bundle/manifest.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/update_package.hpp"

namespace velmor::app {

namespace {

base::Result<bool> starts_like_update_package(const base::InputFile& file) {
  auto head = file.duplicate();
  if (!head) return base::fail(head.error());
  if (auto start = head->seek(0); !start) return base::fail(start.error());
  std::array<std::uint8_t, 4> magic{};
  auto n = head->read_full(magic);
  if (!n) return base::fail(n.error());
  // Only the bytes really read are compared, so the zero padding of a file shorter than four bytes
  // never counts as content.
  return bundle::starts_with_zstd_magic(std::span(magic).first(*n));
}

}  // namespace

base::Result<DownloadArtifact> examine_download(const std::filesystem::path& path,
                                                std::shared_ptr<const base::InputFile> file,
                                                std::string_view release_version,
                                                const presentation::ApplicationConfiguration& configuration) {
  auto package = starts_like_update_package(*file);
  if (!package) return base::fail(package.error());
  DownloadArtifact artifact;
  artifact.source.path = path;
  artifact.source.file = file;
  if (*package) {
    auto inspected = bundle::inspect_update_package(file, path);
    if (!inspected) return base::fail("downloaded update package is unreadable");
    artifact.source.kind = platform::PayloadSource::Kind::UpdatePackage;
    artifact.manifest = std::move(inspected->manifest.manifest);
  } else {
    auto inspected = bundle::inspect_bundle_payload(file, path);
    if (!inspected) return base::fail(inspected.error());
    if (!*inspected) return base::fail("downloaded installer does not contain a payload bundle");
    artifact.source.kind = platform::PayloadSource::Kind::Bundle;
    artifact.manifest = std::move((*inspected)->manifest.manifest);
  }
  auto total = bundle::check_published_manifest(artifact.manifest, configuration.manifest_identity(), release_version);
  if (!total) return base::fail(total.error());
  artifact.total_size = *total;
  return artifact;
}

}  // namespace velmor::app
