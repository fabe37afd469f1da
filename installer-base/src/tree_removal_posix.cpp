/*
 * Removes a tree depth first through directory descriptors: a directory is opened, listed, emptied
 * by recursion and then unlinked from its parent. One count of remaining entries is shared by the
 * whole recursion, so the limit covers the tree. The first error ends the walk, and what was
 * removed before it stays removed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "installer-base/system_error.hpp"
#include "tree_removal.hpp"

namespace velmor::base::detail {

namespace {

constexpr unsigned kMaxDepth = 64;

Status remove_below(int parent, const std::string& name, unsigned depth, std::size_t& left) {
  if (left == 0 || depth > kMaxDepth) return fail(name + " is too large to remove");
  // The starting entry counts too: a limit of 3 covers a directory with two files.
  --left;
  // A link (or anything but a directory) fails to open as a directory and
  // is unlinked as the name it is.
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno != ENOTDIR && errno != ELOOP) return fail(last_system_error_text());
    if (unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) return fail(last_system_error_text());
    return {};
  }
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return fail(last_system_error_text());
  }
  // Names are collected first, as POSIX leaves open what readdir returns once entries change
  // during a listing.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  Status removed;
  for (const auto& child : names) {
    removed = remove_below(dirfd(listing), child, depth + 1, left);
    if (!removed) break;
  }
  // Also closes fd, which fdopendir took over.
  closedir(listing);
  if (!removed) return removed;
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return fail(last_system_error_text());
  return {};
}

}  // namespace

Status remove_tree(std::intptr_t parent, std::string_view name, std::size_t limit) {
  return remove_below(static_cast<int>(parent), std::string(name), 0, limit);
}

}  // namespace velmor::base::detail
