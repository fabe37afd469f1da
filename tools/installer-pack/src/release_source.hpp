#pragma once
// One release as the delta command reads it: a full installer, an update
// package, or a payload directory with the manifest written for it. Its
// manifest is known once opened; its files once unpacked.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-delta/delta_writer.hpp"
#include "scratch_directory.hpp"

namespace velmor::pack {

class ReleaseSource {
 public:
  // `manifest` is needed for a directory and refused for a file. `option`
  // names the input in every error ("--from").
  static base::Result<ReleaseSource> open(std::string_view option, const std::filesystem::path& path,
                                          const std::optional<std::filesystem::path>& manifest);

  // "full installer", "update package" or "payload directory".
  std::string_view kind() const { return kind_; }
  const bundle::ValidatedManifest& manifest() const { return manifest_; }

  // A package is extracted (every file checked against its manifest) into a
  // scratch directory; a directory is hashed whole and must hold exactly
  // its manifest's files.
  base::Status unpack();

  // The release for the delta maker, its manifest in the packer's own form
  // (the bytes a package holds); valid while this lives, after unpack().
  delta::Release release() const;

 private:
  ReleaseSource() = default;
  base::Status check_directory();

  std::string option_;
  std::string kind_;
  std::filesystem::path path_;
  bundle::ValidatedManifest manifest_;
  std::optional<bundle::PayloadDescriptor> package_;
  std::optional<ScratchDirectory> extracted_;
  std::filesystem::path files_root_;
};

}  // namespace velmor::pack
