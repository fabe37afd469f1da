#include "installer-download/stored_download.hpp"

#include "installer-base/file_digest.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::download {

namespace {

std::string shown(const base::PrivateDirectory& directory, std::string_view name) {
  return base::os_to_utf8_lossy((directory.path() / base::utf8_to_os(name)).native());
}

// Whether the stored update package is the published file; any failure to
// read it counts as no.
bool is_published(base::InputFile& file, const ResolvedRelease& release) {
  auto length = file.length();
  // Comparing sizes first spares hashing a file that cannot match.
  if (!length || *length != release.size) return false;
  auto digest = base::whole_file_digest(file);
  // Hashing has moved the read position, so the file is rewound for whoever receives it.
  return digest && base::to_hex(*digest) == release.sha256 && file.seek(0);
}

}  // namespace

StoredNames stored_names(std::string_view digest) {
  const std::string name(digest);
  return {name + ".part", name + ".tar.zst", name + ".bin", name + ".delta"};
}

base::Result<std::optional<ReusedDownload>> find_reusable(const base::PrivateDirectory& directory,
                                                          const StoredNames& names, const ResolvedRelease& release,
                                                          DownloadObserver& observer) {
  {
    // A link, a directory or a file with a second name there is never read.
    auto package = directory.open_locked(names.update_package);
    if (package && *package && is_published(**package, release)) {
      // The handle that was hashed is passed on, so the file is not looked up by name again.
      return ReusedDownload{names.update_package, std::make_shared<const base::InputFile>(std::move(**package))};
    }
  }
  // The block above has closed its handle by now; Windows may refuse to delete a file that is
  // still open.
  if (auto removed = directory.remove(names.update_package); !removed) return base::fail(removed.error());
  auto stripped = directory.remove(names.stripped);
  if (!stripped) return base::fail(stripped.error());
  if (*stripped) {
    observer.log("discarding stored installer download " + shown(directory, names.stripped) +
                 ": a stripped installer is downloaded again, never reused");
  }
  // An empty optional is a success: there is nothing to reuse.
  return std::optional<ReusedDownload>();
}

}  // namespace velmor::download
