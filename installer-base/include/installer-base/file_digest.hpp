#pragma once
// SHA-256 of what is read from an open file, through that very handle.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"

namespace velmor::base {

// Reads `in` from where it stands to its end, or `limit` bytes at most,
// through `buffer`; hashes every piece and hands it to `each`, whose failure
// stops the read and is returned.
template <class Each>
Result<Sha256Digest> read_and_hash(InputFile& in, std::span<std::uint8_t> buffer, Each&& each,
                                   std::uint64_t limit = std::numeric_limits<std::uint64_t>::max()) {
  Sha256 hash;
  for (std::uint64_t done = 0; done < limit;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - done));
    auto n = in.read(buffer.first(want));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const std::span<const std::uint8_t> piece(buffer.data(), *n);
    hash.update(piece);
    if (auto s = each(piece); !s) return fail(s.error());
    done += *n;
  }
  return hash.finish();
}

// The digest of the whole file, read from its start in 1 MiB pieces.
Result<Sha256Digest> whole_file_digest(InputFile& file);

}  // namespace velmor::base
