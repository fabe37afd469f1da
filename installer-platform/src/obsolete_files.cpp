/*
 * Removes the files that the previous receipt lists and the new manifest does not, then the
 * directories they leave empty. Files go first, since a directory can be removed only once nothing
 * is left in it. Failures never stop the walk: a file that cannot be removed is logged, a
 * directory is passed over.
 */
#include <set>
#include <unordered_set>

#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;

void remove_obsolete_files(const fs::path& install_directory, const bundle::PayloadManifest& manifest,
                           const InstallReceipt& previous, const std::function<void(std::string_view)>& log) {
  std::unordered_set<std::string> keep;
  for (const auto& f : manifest.files) keep.insert(bundle::path_key(f.path));
  // Ordered by components, so that the reverse walk meets children first.
  std::set<fs::path> directories;
  for (const auto& f : previous.manifest.files) {
    if (keep.contains(bundle::path_key(f.path))) continue;
    const auto path = native_path_in(install_directory, f.path);
    // Collects each directory strictly below the install directory: `a/b/c.dll` gives `a/b` and
    // `a`. The length test ends the walk should the equality never hold.
    for (auto dir = path.parent_path();
         dir != install_directory && dir.native().size() > install_directory.native().size(); dir = dir.parent_path()) {
      directories.insert(dir);
    }
    // Through a link the file would be someone else's: left alone.
    auto link = base::first_link_below(install_directory, path);
    if (!link || *link) continue;
    auto status = base::link_status(path);
    if (!status || status->kind != base::FileKind::RegularFile) continue;
    if (auto s = base::remove_file(path); !s)
      log("install warning: remove obsolete " + base::shown_path(path) + ": " + s.error());
  }
  // A directory that still holds other files stays, and its failure is ignored.
  for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
    auto link = base::first_link_below(install_directory, *it);
    if (!link || *link) continue;
    if (base::link_status(*it).value_or(base::FileStatus{}).kind == base::FileKind::Directory) {
      (void)base::remove_empty_directory(*it);
    }
  }
}

}  // namespace velmor::platform
