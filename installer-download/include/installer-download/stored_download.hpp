#pragma once
// The files of the download directory, named after the published digest:
// "<digest>.part" while a transfer runs, "<digest>.tar.zst" for a verified
// update package, "<digest>.bin" for a verified stripped installer,
// "<digest>.delta" for a verified delta. All of
// them are reached through the directory's own open handle.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/input_file.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-download/download_observer.hpp"

namespace velmor::download {

struct StoredNames {
  std::string part;
  std::string update_package;  // .tar.zst
  std::string stripped;        // .bin
  std::string delta;           // .delta
};

StoredNames stored_names(std::string_view digest);

struct ReusedDownload {
  std::string name;
  std::shared_ptr<const base::InputFile> file;  // verified through this handle
};

// A stored update package whose whole-file SHA-256 equals the policy's, held
// open from its hashing on (writing and deleting denied to others). Anything
// else under the digest's final names is removed: a stripped installer is
// never reused, since nothing but its own bundle digest, which anyone who can
// write the directory could forge, would vouch for it. A removal that fails
// ends the download with the system's text.
base::Result<std::optional<ReusedDownload>> find_reusable(const base::PrivateDirectory& directory,
                                                          const StoredNames& names, const ResolvedRelease& release,
                                                          DownloadObserver& observer);

}  // namespace velmor::download
