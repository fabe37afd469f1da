#pragma once
// The files of the download directory, named after the published digest:
// "<digest>.part" while a transfer runs, "<digest>.tar.zst" for a verified
// update package, "<digest>.bin" for a verified stripped installer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-download/download_observer.hpp"

namespace velmor::download {

struct StoredNames {
  std::filesystem::path part;
  std::filesystem::path update_package;  // .tar.zst
  std::filesystem::path stripped;        // .bin
};

StoredNames stored_names(const std::filesystem::path& directory, std::string_view digest);

// Creates the directory with its parents; it must then be a directory of
// its own, not a link or junction. Its final path, for the checks of the
// files made in it.
base::Result<std::filesystem::path> prepare_download_directory(const std::filesystem::path& directory);

struct ReusedDownload {
  std::filesystem::path path;
  std::shared_ptr<const base::InputFile> file;  // verified through this handle
};

// A stored update package whose whole-file SHA-256 equals the policy's, held
// open from its hashing on (writing and deleting denied to others). Anything
// else under the digest's final names is removed: a stripped installer is
// never reused, since nothing but its own bundle digest, which anyone who can
// write the directory could forge, would vouch for it. A removal that fails
// ends the download with the system's text.
base::Result<std::optional<ReusedDownload>> find_reusable(const StoredNames& names, const ResolvedRelease& release,
                                                          DownloadObserver& observer);

}  // namespace velmor::download
