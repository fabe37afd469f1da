/*
 * Builds the message for a refused link and recognises it by its prefix, so both functions must
 * keep the same wording.
 */
#include "installer-base/file_system.hpp"

#include "installer-base/os_string.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

std::string link_refused_text(const fs::path& path) {
  return "reparse points are not allowed: " + os_to_utf8_lossy(path.native());
}

bool is_link_refusal(std::string_view text) { return text.starts_with("reparse points are not allowed: "); }

}  // namespace velmor::base
