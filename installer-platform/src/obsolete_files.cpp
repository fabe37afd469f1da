#include <algorithm>
#include <set>
#include <unordered_set>

#include "installer-base/file_status.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

namespace {

// The payload path's directories, innermost last, each with '/' between
// its components.
std::vector<std::string> directories_of(std::string_view payload_path) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < payload_path.size(); ++i) {
    if (payload_path[i] == '/' || payload_path[i] == '\\') out.emplace_back(payload_path.substr(0, i));
  }
  for (auto& d : out) {
    for (auto& c : d) c = c == '\\' ? '/' : c;
  }
  return out;
}

// Deeper directories first, so that children go before their parents.
struct DeeperFirst {
  bool operator()(const std::string& a, const std::string& b) const {
    const auto depth = [](const std::string& s) { return std::count(s.begin(), s.end(), '/'); };
    if (depth(a) != depth(b)) return depth(a) > depth(b);
    return a < b;
  }
};

}  // namespace

void remove_obsolete_files(const base::HeldDirectory& root, const bundle::PayloadManifest& manifest,
                           const InstallReceipt& previous, const std::function<void(std::string_view)>& log,
                           const std::function<void(std::string_view)>& checked) {
  // A previous file that NTFS takes for a new one by name is the new one.
  std::unordered_set<std::string> keep, keep_names;
  for (const auto& f : manifest.files) {
    keep.insert(bundle::path_key(f.path));
    keep_names.insert(bundle::name_key(f.path));
  }
  std::set<std::string, DeeperFirst> directories;
  for (const auto& f : previous.manifest.files) {
    if (keep.contains(bundle::path_key(f.path)) || keep_names.contains(bundle::name_key(f.path))) continue;
    for (auto& dir : directories_of(f.path)) directories.insert(std::move(dir));
    // Reached through held directories alone: a directory that is a link is
    // refused, and one held cannot be swapped for a link afterwards.
    auto status = root.status(f.path);
    if (!status || status->kind != base::FileKind::RegularFile) continue;
    if (checked) checked(f.path);
    if (auto removed = root.remove_file(f.path); !removed)
      log("install warning: remove obsolete " + base::shown_path(root.shown(f.path)) + ": " + removed.error());
  }
  for (const auto& dir : directories) {
    if (root.status(dir).value_or(base::FileStatus{}).kind == base::FileKind::Directory) {
      (void)root.remove_empty_directory(dir);
    }
  }
}

}  // namespace velmor::platform
