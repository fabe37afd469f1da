#include "installer-app/installer_directory.hpp"

#include <expected>
#include <utility>

#include "installer-base/os_string.hpp"

namespace velmor::app {

namespace {

// The directory at `path` when it opens and lies on a local fixed drive;
// otherwise why not.
std::expected<base::PrivateDirectory, std::string> open_local(const std::filesystem::path& path,
                                                              const LocalityCheck& check,
                                                              std::vector<std::string>& notes) {
  auto opened = base::PrivateDirectory::open(path, [&](std::string_view line) { notes.emplace_back(line); });
  if (!opened) return std::unexpected(opened.error());
  auto reason = check(*opened);
  if (!reason) return std::unexpected(reason.error());
  if (*reason) return std::unexpected(**reason);
  return std::move(*opened);
}

}  // namespace

base::Result<InstallerDirectory> open_installer_directory(const InstallerDirectoryPlaces& places,
                                                          const LocalityCheck& check) {
  std::vector<std::string> notes;
  const auto fallback_shown = base::os_to_utf8_lossy(places.fallback.native());
  if (places.preferred.empty()) {
    notes.push_back("the system names no temporary directory; using " + fallback_shown);
  } else {
    auto preferred = open_local(places.preferred, check, notes);
    if (preferred) return InstallerDirectory{std::move(*preferred), std::move(notes)};
    notes.push_back("installer directory " + base::os_to_utf8_lossy(places.preferred.native()) +
                    " not used: " + preferred.error() + "; using " + fallback_shown);
  }
  auto fallback = open_local(places.fallback, check, notes);
  if (!fallback) return base::fail("no local installer directory: " + fallback.error());
  return InstallerDirectory{std::move(*fallback), std::move(notes)};
}

}  // namespace velmor::app
