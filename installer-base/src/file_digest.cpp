#include "installer-base/file_digest.hpp"

#include <vector>

namespace velmor::base {

Result<Sha256Digest> whole_file_digest(InputFile& file) {
  if (auto start = file.seek(0); !start) return fail(start.error());
  Sha256 hash;
  std::vector<std::uint8_t> buffer(1048576);
  while (true) {
    auto n = file.read(buffer);
    if (!n) return fail(n.error());
    if (*n == 0) return hash.finish();
    hash.update(std::span<const std::uint8_t>(buffer.data(), *n));
  }
}

}  // namespace velmor::base
