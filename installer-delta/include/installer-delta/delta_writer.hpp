#pragma once
// Making a delta from two releases (only the packer links this).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

struct Release {
  std::string manifest_json;  // as packed; the base's digest is of these bytes
  // The whole contents of one of the release's files.
  std::function<base::Result<std::string>(const bundle::PayloadFile&)> read;
};

struct MakeOptions {
  int level = 19;  // zstd level of every stream
  // How many base files of the same extension a renamed file is tried against.
  std::size_t name_candidates = 3;
  // The patch methods tried (for comparing them; both by default).
  bool prefix_patch = true;
  bool suffix_diff = true;
};

struct Choice {
  std::string path;
  Kind kind = Kind::Whole;
  std::string base_path;
  std::uint64_t data_length = 0;
};

struct MadeDelta {
  std::string bytes;
  std::vector<Choice> choices;  // in the new manifest's order
};

// Per file of `next`: unchanged when `base` has its bytes at its path, a copy
// when at another path, otherwise the smallest of the whole file, a prefix
// patch and a suffix diff against a base file (the one at the same path, or
// for a new path the closest named ones of its extension, see
// base_candidates.hpp). The same inputs give the same bytes. Fails when
// either manifest does not read or a file read does not match its manifest.
base::Result<MadeDelta> make_delta(const Release& base, const Release& next, const MakeOptions& options = {});

// The encoded header and records of `delta`, records in manifest order
// (their data offsets ignored); the data follows in the same order.
std::string encode_delta_header(const Delta& delta);

}  // namespace velmor::delta
