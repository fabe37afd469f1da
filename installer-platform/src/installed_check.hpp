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
  // In place and recorded already, through the open file that hashed it.
  bool recorded = false;
};

// How a file found in place is recorded through the open file that hashed it.
struct InPlaceRecord {
  std::uint32_t access = 0;                        // opened with these rights as well, when the file allows
  std::function<bool(std::intptr_t file)> record;  // unset: not recorded here
};

// For each of `files` (same order), what lies at its path below `root`: in
// place when a regular file with the manifest's size and SHA-256. Nothing is
// read through a link, and a file that cannot be read differs.
// Hashes on up to `threads` threads, every other one taking the smallest
// files first and the rest the largest first; `progress` is
// called on the calling thread, a few times a second and once at the end.
base::Result<std::vector<FoundFile>> find_installed(const base::HeldDirectory& root,
                                                    const std::vector<bundle::PayloadFile>& files, std::size_t threads,
                                                    const InPlaceRecord& record,
                                                    const InstalledCheckProgress& progress);

}  // namespace velmor::platform
