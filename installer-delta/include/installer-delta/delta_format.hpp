#pragma once
// A delta update: what turns an installation of one release (the base) into
// the next, file by file. Little-endian throughout:
//
//   header   "VLMDELTA"                  8 bytes, then u32 format version (1)
//            u32 manifest length, then the new release's manifest (JSON, as
//                the strict manifest reader reads it; at most 16 MiB)
//            u16 base version length (1..256), then the base version (UTF-8)
//            the base manifest's SHA-256 (32 bytes: of its JSON text)
//            u32 record count (the new manifest's file count)
//   records  per record: u8 kind, u32 index of the new manifest's file it
//            makes, then for kinds with a base file: u16 base path length
//            (1..32768), the base path, u64 base size, the base SHA-256
//            (32 bytes); then u64 data length
//   data     every record's data, in record order, to the end of the file
//
// Kinds: 0 unchanged (the base holds the bytes at the same path; nothing
// else stored), 1 copy from base path (no data), 2 whole file (one zstd
// stream), 3 zstd with the base file as its reference prefix, 4 suffix diff
// against the base file (see suffix_diff.hpp). Every file of the new manifest
// has exactly one record. Base paths pass the manifest's safe path rule.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::delta {

inline constexpr std::string_view kMagic = "VLMDELTA";
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::size_t kMaxBaseVersionLength = 256;
inline constexpr std::size_t kMaxBasePathLength = 32768;
// All base paths together: a header stays about as small as its manifest.
inline constexpr std::uint64_t kMaxBasePathBytes = 16ull * 1024 * 1024;

enum class Kind : std::uint8_t {
  Unchanged = 0,
  Copy = 1,
  Whole = 2,
  PrefixPatch = 3,
  SuffixDiff = 4,
};
inline constexpr std::uint8_t kKindCount = 5;

// Whether a record of this kind reads a base file (unchanged: the one at the
// file's own path).
constexpr bool uses_base(Kind kind) { return kind != Kind::Whole; }
// Whether the updater writes anything for it.
constexpr bool writes_file(Kind kind) { return kind != Kind::Unchanged; }
// Whether its record names the base file (unchanged: implied) and carries data.
constexpr bool names_base(Kind kind) { return kind != Kind::Unchanged && kind != Kind::Whole; }
constexpr bool carries_data(Kind kind) { return kind != Kind::Unchanged && kind != Kind::Copy; }

struct Record {
  Kind kind = Kind::Whole;
  std::size_t file_index = 0;  // into the new manifest's files
  // Filled for every kind that uses a base; for unchanged and copy the
  // size and digest are the new file's own.
  std::string base_path;
  std::uint64_t base_size = 0;
  base::Sha256Digest base_sha256{};
  std::uint64_t data_offset = 0;  // from the start of the delta file
  std::uint64_t data_length = 0;
};

struct Delta {
  bundle::ValidatedManifest manifest;
  std::string manifest_json;
  std::string base_version;
  base::Sha256Digest base_manifest_sha256{};
  // One per file of the new manifest, in the manifest's order (record i
  // makes manifest.files[i]), whatever order the file stored them in.
  std::vector<Record> records;
};

// Reads and checks the header and records of a delta through `file` (the
// data is read only when a file is applied). Refuses, with "delta ...: ..."
// texts, anything malformed: a wrong magic or version, a length past the
// file's end or over its bound (checked before anything is allocated), a
// manifest that the strict reader or a manifest rule refuses, an unknown
// kind, an unsafe base path, a record for no file or for a file twice, a
// data length that does not fit its kind or data that does not end where
// the file ends, a prefix patch that would need more than the decoder's
// window.
base::Result<Delta> read_delta(base::InputFile& file);

}  // namespace velmor::delta
