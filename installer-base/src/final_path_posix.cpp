/*
 * Resolves a path, or the file behind an open descriptor, to its actual location, with failures as
 * the system's text.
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

// Reads the descriptor's link under /proc, so Linux's proc file system has to be mounted.
Result<fs::path> final_path_of(std::intptr_t handle) {
  std::error_code ec;
  auto out = fs::read_symlink("/proc/self/fd/" + std::to_string(handle), ec);
  if (ec) return fail(system_error_text(static_cast<unsigned long>(ec.value())));
  return out;
}

}  // namespace velmor::base
