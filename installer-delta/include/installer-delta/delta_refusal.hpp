#pragma once
// Whether a delta fits the installation it would change: made from the
// installed version, making the published one, and every base file it keeps,
// copies or patches as the base release shipped it. Otherwise the full
// package is taken, for the reason this gives.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/held_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

struct InstalledFile {
  std::uint64_t size = 0;
  base::Sha256Digest sha256{};
};

// The installed file at a payload path: nothing when none is there, an
// error text when it cannot be read (a link, a directory, a read failure).
using InstalledFiles = std::function<base::Result<std::optional<InstalledFile>>(std::string_view path)>;

// Each file read through handles below `root` (see HeldDirectory), hashed
// in 1 MiB pieces.
InstalledFiles installed_files_below(const base::HeldDirectory& root);

// Nothing when the delta fits; else why not, in one line: its base is not
// `installed_version`, it makes another version than `release_version`, or
// a base file a record reads is missing, unreadable or not the one the
// delta was made against. The first reason found is given.
std::optional<std::string> delta_refusal(const Delta& delta, std::string_view installed_version,
                                         std::string_view release_version, const InstalledFiles& installed);

}  // namespace velmor::delta
