/*
 * Hashes an open file from its first byte, whatever its position was before.
 */
#include "installer-base/file_digest.hpp"

#include <vector>

namespace velmor::base {

Result<Sha256Digest> whole_file_digest(InputFile& file) {
  if (auto start = file.seek(0); !start) return fail(start.error());
  std::vector<std::uint8_t> buffer(1048576);
  // The callback adds nothing to the hashing and reports success.
  return read_and_hash(file, buffer, [](auto) { return Status{}; });
}

}  // namespace velmor::base
