#pragma once
// A release engineer's payload directory: every regular file below it, by
// its relative path, in byte-wise path order.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::pack {

struct SourceFile {
  std::string path;  // relative, "/" separated, UTF-8
  std::filesystem::path absolute;
  std::uint64_t size = 0;
};

// Refuses links and anything but files and directories, names that fail the
// safe relative path rule, names that are not valid Unicode, and a file
// whose path key equals `receipt_file_name`.
base::Result<std::vector<SourceFile>> scan_payload_directory(const std::filesystem::path& root,
                                                             std::string_view receipt_file_name);

struct ManifestFields {
  std::string product_id = "velmor";
  std::string version;
  std::string entry_executable = "velmor.exe";
  std::string receipt_file_name = ".velmor-install-receipt.json";
};

// Hashes every file; the result passes manifest validation or the error says
// why. Also refused, before any file is read: a path longer than an archive
// entry may name and a manifest over the size an installer reads.
using HashProgress = std::function<void(std::uint64_t bytes_done, std::uint64_t bytes_total)>;
base::Result<bundle::ValidatedManifest> build_manifest(const std::vector<SourceFile>& files,
                                                       const ManifestFields& fields, const HashProgress& progress = {});

// Two-space indented JSON with the keys in their documented order.
std::string serialize_manifest(const bundle::PayloadManifest& manifest);

}  // namespace velmor::pack
