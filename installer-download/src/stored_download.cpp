#include "installer-download/stored_download.hpp"

#include <vector>

#include "installer-base/file_digest.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/final_path.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::download {

namespace {

std::string shown(const std::filesystem::path& path) { return base::os_to_utf8_lossy(path.native()); }

// Whether the stored update package is the published file; any failure to
// read it counts as no.
std::optional<ReusedDownload> verified_package(const std::filesystem::path& path, const ResolvedRelease& release) {
  auto file = base::InputFile::open_locked(path);
  if (!file) return std::nullopt;
  auto length = file->length();
  if (!length || *length != release.size) return std::nullopt;
  auto digest = base::whole_file_digest(*file);
  if (!digest || base::to_hex(*digest) != release.sha256) return std::nullopt;
  if (!file->seek(0)) return std::nullopt;
  return ReusedDownload{path, std::make_shared<const base::InputFile>(std::move(*file))};
}

}  // namespace

StoredNames stored_names(const std::filesystem::path& directory, std::string_view digest) {
  const auto name = base::utf8_to_os(digest);
  return {directory / (name + base::utf8_to_os(".part")), directory / (name + base::utf8_to_os(".tar.zst")),
          directory / (name + base::utf8_to_os(".bin"))};
}

base::Result<std::filesystem::path> prepare_download_directory(const std::filesystem::path& directory) {
  if (auto made = base::make_directories(directory); !made) return base::fail(made.error());
  auto status = base::link_status(directory);
  if (!status) return base::fail(status.error());
  if (status->kind != base::FileKind::Directory) {
    return base::fail("installer download directory is not a regular directory");
  }
  return base::final_path(directory);
}

base::Result<std::optional<ReusedDownload>> find_reusable(const StoredNames& names, const ResolvedRelease& release,
                                                          DownloadObserver& observer) {
  auto package = base::link_status(names.update_package);
  if (package && package->kind != base::FileKind::Missing) {
    if (package->kind == base::FileKind::RegularFile) {
      if (auto reused = verified_package(names.update_package, release)) return reused;
    }
    if (auto removed = base::remove_file(names.update_package); !removed) return base::fail(removed.error());
  }
  auto stripped = base::link_status(names.stripped);
  if (stripped && stripped->kind != base::FileKind::Missing) {
    observer.log("discarding stored installer download " + shown(names.stripped) +
                 ": a stripped installer is downloaded again, never reused");
    if (auto removed = base::remove_file(names.stripped); !removed) return base::fail(removed.error());
  }
  return std::optional<ReusedDownload>();
}

}  // namespace velmor::download
