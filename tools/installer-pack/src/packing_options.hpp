#pragma once
// What the commands that pack a payload directory share: the manifest's
// fields and the compression options (their specs and their reading), and
// the scanned and hashed payload.

#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "command_arguments.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/payload_writers.hpp"
#include "release_environment.hpp"

namespace velmor::pack {

std::span<const OptionSpec> manifest_option_specs();
std::span<const OptionSpec> compression_option_specs();

// The manifest options, for the environments packed for (at least one):
// the identity defaults to the first one's and must be one of theirs, and
// the version must pass the version number rule.
CommandResult<ManifestFields> read_manifest_fields(const Arguments& a, std::span<const ReleaseEnvironment> publishable);
CommandResult<CompressionOptions> read_compression_options(const Arguments& a);

struct ScannedPayload {
  std::vector<SourceFile> files;
  bundle::ValidatedManifest manifest;
};

// Every file below `dir` with its manifest, a progress bar while hashing;
// with `uninstaller_stub`, that payload-less Setup.exe at the uninstaller's
// path when the payload has no file there (uninstaller_entry.hpp).
base::Result<ScannedPayload> scan_and_hash(const std::filesystem::path& dir, const ManifestFields& fields,
                                           const std::optional<std::filesystem::path>& uninstaller_stub);

}  // namespace velmor::pack
