/*
 * Creates directory chains and removes files through POSIX calls, counting a goal already reached
 * as success.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "installer-base/file_system.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

// Tries the whole path first: for a/b/c with only a present, ENOENT leads to making a/b, then to a
// second try at a/b/c.
Status make_directories(const fs::path& path) {
  if (mkdir(path.c_str(), 0755) == 0) return {};
  int error = errno;
  struct stat st {};
  if (error == EEXIST) {
    // EEXIST is also given for a file of that name; stat follows links, so a link to a directory
    // passes.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return fail(system_error_text(static_cast<unsigned long>(error)));
  }
  if (error != ENOENT) return fail(system_error_text(static_cast<unsigned long>(error)));
  const auto parent = path.parent_path();
  // Ends the recursion at a root or a bare name.
  if (parent.empty() || parent == path) return fail(system_error_text(static_cast<unsigned long>(error)));
  if (auto s = make_directories(parent); !s) return s;
  if (mkdir(path.c_str(), 0755) == 0) return {};
  error = errno;
  if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return fail(system_error_text(static_cast<unsigned long>(error)));
}

Status remove_file(const fs::path& path) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return fail(last_system_error_text());
}

}  // namespace velmor::base
