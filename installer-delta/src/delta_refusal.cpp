/*
 * Decides whether a delta may be used on an installation, by comparing versions first and then the
 * base files its records read. The installed files are reached through a callback, which
 * installed_files_below supplies for a real directory. The versions come first because they cost
 * nothing, while each base file has to be read and hashed in full.
 */
#include "installer-delta/delta_refusal.hpp"

#include <set>

#include "installer-base/file_digest.hpp"

namespace velmor::delta {

InstalledFiles installed_files_below(const base::HeldDirectory& root) {
  // Holds root by reference, so the directory must outlive the function returned.
  return [&root](std::string_view path) -> base::Result<std::optional<InstalledFile>> {
    auto found = root.find_input(path);
    if (!found) return base::fail(found.error());
    // A missing file is a success holding nothing, which lets the caller tell it from a file that
    // cannot be read.
    if (!*found) return std::optional<InstalledFile>();
    auto length = (*found)->length();
    if (!length) return base::fail(length.error());
    auto digest = base::whole_file_digest(**found);
    if (!digest) return base::fail(digest.error());
    return std::optional<InstalledFile>(InstalledFile{*length, *digest});
  };
}

std::optional<std::string> delta_refusal(const Delta& delta, std::string_view installed_version,
                                         std::string_view release_version, const InstalledFiles& installed) {
  // Versions must match character for character; no version counts as compatible with another.
  if (delta.base_version != installed_version) {
    return "the delta is made from version " + delta.base_version + ", not the installed " +
           std::string(installed_version);
  }
  const auto& made = delta.manifest.manifest.version;
  if (made != release_version) {
    return "the delta makes version " + made + ", not the published " + std::string(release_version);
  }
  // A base file several records read is hashed once.
  std::set<std::string> checked;
  for (const auto& record : delta.records) {
    // The insert reports false for a path already looked at.
    if (!uses_base(record.kind) || !checked.insert(record.base_path).second) continue;
    const auto found = installed(record.base_path);
    if (!found) return "base file " + record.base_path + " cannot be read: " + found.error();
    if (!*found) return "base file " + record.base_path + " is missing";
    if ((*found)->size != record.base_size || (*found)->sha256 != record.base_sha256) {
      return "base file " + record.base_path + " differs from the one the delta was made against";
    }
  }
  return std::nullopt;
}

}  // namespace velmor::delta
