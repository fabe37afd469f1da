/*
 * Resolves paths and open descriptors to their real location, and tests whether one location lies
 * inside another. The test compares text only, so both of its paths should be resolved first.
 */
#include <string>

#include "installer-base/final_path.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

Result<fs::path> final_path(const fs::path& path) {
  std::error_code ec;
  auto out = fs::canonical(path, ec);
  if (ec) return fail(system_error_text(static_cast<unsigned long>(ec.value())));
  return out;
}

Result<fs::path> final_path_of(std::intptr_t handle) {
  std::error_code ec;
  // On Linux this entry is a link to the file the descriptor has open.
  auto out = fs::read_symlink("/proc/self/fd/" + std::to_string(handle), ec);
  if (ec) return fail(system_error_text(static_cast<unsigned long>(ec.value())));
  return out;
}

bool final_path_within(const fs::path& inner, const fs::path& outer) {
  std::string a = inner.native(), b = outer.native();
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  if (b.empty() || !a.starts_with(b)) return false;
  // A shared prefix is not enough: /a/bc starts with /a/b, but the next character is c, not a
  // slash.
  return a.size() == b.size() || b.back() == '/' || a[b.size()] == '/';
}

}  // namespace velmor::base
