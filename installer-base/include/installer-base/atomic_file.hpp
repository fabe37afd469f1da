#pragma once
// Small files replaced atomically: the bytes go to a temporary file beside
// the target, are flushed to disk, and the temporary file is then moved over
// the target. A crash leaves the old file or the new one, never a mix.

#include <filesystem>
#include <span>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::base {

// Errors are the system's texts. A temporary file left by a failure is not
// removed; the next write deletes it first (a link there is deleted itself,
// never followed). `write_through` asks the move itself
// to reach the disk before it returns (MOVEFILE_WRITE_THROUGH on Windows).
Status replace_file_atomically(const std::filesystem::path& target, const std::filesystem::path& temporary,
                               std::string_view bytes, bool write_through);

}  // namespace velmor::base
