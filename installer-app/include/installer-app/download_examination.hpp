#pragma once
// The stored download turned into what the install reads: an update package
// when it starts with the zstd magic, otherwise a stripped installer whose
// payload bundle is probed; then its identity, its version against the
// release the policy announced, and its manifest's rules.

#include <filesystem>
#include <memory>
#include <string_view>

#include "installer-app/download_message.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// `file` is the stored file as the download verified it; everything is read
// through it, and the artifact keeps it.
base::Result<DownloadArtifact> examine_download(const std::filesystem::path& path,
                                                std::shared_ptr<const base::InputFile> file,
                                                std::string_view release_version,
                                                const presentation::ApplicationConfiguration& configuration);

}  // namespace velmor::app
