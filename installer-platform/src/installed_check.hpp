#pragma once
// The installed copies of the manifest's files, hashed before any payload is
// decoded, on several threads: a repair whose files are all as the manifest
// says then needs no decoding at all, and one with a few damaged files
// writes only those.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

// Bytes of the files found in place so far; an error (a cancel) stops the
// check with it.
using InstalledCheckProgress = std::function<base::Status(std::uint64_t bytes_in_place)>;

struct FoundFile {
  Installed state = Installed::Differs;
  // In place, and `recorded` said so of it through the handle it was hashed
  // through.
  bool recorded = false;
};

// For each of `files` (same order), what lies at its path below
// `install_directory`: in place when a regular file with the manifest's size
// and SHA-256. Nothing is read through a link, and a file that cannot be read
// differs. `recorded` (may be unset) is asked of each file in place.
// Hashes on up to `threads` threads, largest files first; `progress` is
// called on the calling thread, a few times a second and once at the end.
base::Result<std::vector<FoundFile>> find_installed(const std::filesystem::path& install_directory,
                                                    const std::vector<bundle::PayloadFile>& files, std::size_t threads,
                                                    const std::function<bool(std::intptr_t file)>& recorded,
                                                    const InstalledCheckProgress& progress);

}  // namespace velmor::platform
