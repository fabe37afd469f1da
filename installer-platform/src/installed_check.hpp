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

namespace velmor::platform {

// Bytes of the files found in place so far; an error (a cancel) stops the
// check with it.
using InstalledCheckProgress = std::function<base::Status(std::uint64_t bytes_in_place)>;

// For each of `files` (same order), whether the regular file at its path
// below `install_directory` has the manifest's size and SHA-256. Nothing is
// read through a link, and a file that cannot be read is not in place.
// Hashes on up to `threads` threads, largest files first; `progress` is
// called on the calling thread, a few times a second and once at the end.
base::Result<std::vector<bool>> find_installed(const std::filesystem::path& install_directory,
                                               const std::vector<bundle::PayloadFile>& files, std::size_t threads,
                                               const InstalledCheckProgress& progress);

}  // namespace velmor::platform
