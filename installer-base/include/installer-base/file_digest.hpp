#pragma once
// The SHA-256 of a whole open file, read from its start in 1 MiB pieces
// through that very handle.

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"

namespace velmor::base {

Result<Sha256Digest> whole_file_digest(InputFile& file);

}  // namespace velmor::base
