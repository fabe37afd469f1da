/*
 * Builds a delta from two releases. make_delta takes the new manifest file by file, decides each
 * one's kind, and gathers the records and their data in the same order; encode_delta_header then
 * writes the header, and the data is appended. That shared order is essential, since the header
 * stores only lengths and a reader adds them up to find each file's data. Contents are read only
 * for files whose digest is not found in the base manifest.
 */
#include "installer-delta/delta_writer.hpp"

#include <map>
#include <optional>

#include "installer-base/byte_order.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-delta/base_candidates.hpp"
#include "suffix_diff_make.hpp"
#include "zstd_compress.hpp"

namespace velmor::delta {

namespace {

using Bytes = std::span<const std::uint8_t>;

Bytes bytes_of(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

// Lowest byte first: the value 258 in a width of 2 gives the bytes 2 and 1. Bits beyond the width
// are dropped.
void put(std::string& out, std::uint64_t v, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

base::Sha256Digest digest_of(const std::string& hex) {
  base::Sha256Digest d{};
  (void)base::parse_sha256_hex(hex, d);
  return d;
}

// Compares what was read with the manifest, so that a patch is never made from or for other bytes
// than the installer will check against.
base::Result<std::string> read_checked(const Release& release, const bundle::PayloadFile& file,
                                       std::string_view which) {
  auto bytes = release.read(file);
  if (!bytes) return base::fail("delta: " + std::string(which) + " file " + file.path + ": " + bytes.error());
  if (bytes->size() != file.size || base::to_hex(base::sha256(*bytes)) != file.sha256)
    return base::fail("delta: " + std::string(which) + " file " + file.path + " does not match its manifest");
  return bytes;
}

struct Candidate {
  Kind kind = Kind::Whole;
  std::size_t base_index = 0;
  std::string data;
};

// A tie keeps the earlier candidate, so the whole file, which is entered first and needs no base,
// wins over a patch of equal size.
void keep_smaller(std::optional<Candidate>& best, Candidate next) {
  if (!best || next.data.size() < best->data.size()) best = std::move(next);
}

}  // namespace

// The field order and widths must match what read_delta and read_record take in. Kinds that name
// no base leave out path, size and digest, and the data length closes each record.
std::string encode_delta_header(const Delta& delta) {
  std::string out(kMagic);
  put(out, kFormatVersion, 4);
  put(out, delta.manifest_json.size(), 4);
  out += delta.manifest_json;
  put(out, delta.base_version.size(), 2);
  out += delta.base_version;
  out.append(delta.base_manifest_sha256.begin(), delta.base_manifest_sha256.end());
  put(out, delta.records.size(), 4);
  for (const auto& r : delta.records) {
    put(out, static_cast<std::uint8_t>(r.kind), 1);
    put(out, r.file_index, 4);
    if (names_base(r.kind)) {
      put(out, r.base_path.size(), 2);
      out += r.base_path;
      put(out, r.base_size, 8);
      out.append(r.base_sha256.begin(), r.base_sha256.end());
    }
    put(out, r.data_length, 8);
  }
  return out;
}

base::Result<MadeDelta> make_delta(const Release& base_release, const Release& next_release,
                                   const MakeOptions& options) {
  auto base_manifest = bundle::parse_manifest(base_release.manifest_json);
  if (!base_manifest) return base::fail("delta: base manifest: " + base_manifest.error());
  auto next_manifest = bundle::parse_manifest(next_release.manifest_json);
  if (!next_manifest) return base::fail("delta: new manifest: " + next_manifest.error());
  const auto& old_files = base_manifest->manifest.files;
  const auto& new_files = next_manifest->manifest.files;

  std::map<std::string, std::size_t> old_by_path;
  std::map<std::string, std::size_t> old_by_digest;  // the first in manifest order
  for (std::size_t i = 0; i < old_files.size(); ++i) {
    // emplace keeps the first entry for a key, so among base files with equal contents the first
    // in the manifest becomes the source of copies.
    old_by_path.emplace(old_files[i].path, i);
    old_by_digest.emplace(old_files[i].sha256, i);
  }

  Delta delta;
  // The manifest goes in byte for byte as packed, not written anew from the parsed form.
  delta.manifest_json = next_release.manifest_json;
  delta.base_version = base_manifest->manifest.version;
  delta.base_manifest_sha256 = base::sha256(base_release.manifest_json);
  MadeDelta made;
  std::string data;
  for (std::size_t index = 0; index < new_files.size(); ++index) {
    const auto& file = new_files[index];
    Record record;
    record.file_index = index;
    const auto same_path = old_by_path.find(file.path);
    const auto same_bytes = old_by_digest.find(file.sha256);
    // Tested before the search by digest, so a file that kept its contents stays unchanged even
    // when an earlier base file has the same bytes.
    if (same_path != old_by_path.end() && old_files[same_path->second].sha256 == file.sha256) {
      record.kind = Kind::Unchanged;
    } else if (same_bytes != old_by_digest.end()) {
      record.kind = Kind::Copy;
      record.base_path = old_files[same_bytes->second].path;
      // Equal digests stand for equal contents, so the new file's size and digest describe the
      // base file as well. Nothing is read, and data_length stays 0.
      record.base_size = file.size;
      record.base_sha256 = digest_of(file.sha256);
    } else {
      auto contents = read_checked(next_release, file, "new");
      if (!contents) return base::fail(contents.error());
      const Bytes next = bytes_of(*contents);
      // The window log is capped at 26, that is 64 MiB, however large the file is.
      auto whole = zstd_compress(next, options.level, std::min(26, window_log_for(next.size())));
      if (!whole) return base::fail("delta: " + file.path + ": " + whole.error());
      std::optional<Candidate> best{{Kind::Whole, 0, std::move(*whole)}};
      for (const auto candidate : base_candidates(file.path, old_files, options.name_candidates)) {
        const auto& old_file = old_files[candidate];
        // An empty base has nothing to match against.
        if (old_file.size == 0) continue;
        auto old_contents = read_checked(base_release, old_file, "base");
        if (!old_contents) return base::fail(old_contents.error());
        const Bytes old = bytes_of(*old_contents);
        // The window has to span the base and the new file together, for the start of the base to
        // be within reach up to the last byte. Pairs that need more than the decoder's limit get
        // no prefix patch, but may still get a suffix diff.
        const int window = window_log_for(old.size() + next.size());
        if (options.prefix_patch && window <= bundle::kMaxWindowLog) {
          auto patch = zstd_compress(next, options.level, window, old);
          if (!patch) return base::fail("delta: " + file.path + ": " + patch.error());
          keep_smaller(best, {Kind::PrefixPatch, candidate, std::move(*patch)});
        }
        if (options.suffix_diff && old.size() <= kMaxSuffixDiffBase) {
          auto patch = make_suffix_diff(old, next, options.level);
          if (!patch) return base::fail("delta: " + file.path + ": " + patch.error());
          keep_smaller(best, {Kind::SuffixDiff, candidate, std::move(*patch)});
        }
      }
      record.kind = best->kind;
      if (record.kind != Kind::Whole) {
        // base_index means something only for the patch kinds; for a whole file it is a
        // placeholder and the base fields stay empty.
        const auto& old_file = old_files[best->base_index];
        record.base_path = old_file.path;
        record.base_size = old_file.size;
        record.base_sha256 = digest_of(old_file.sha256);
      }
      record.data_length = best->data.size();
      data += best->data;
    }
    // Recorded before the record is moved away on the next line.
    made.choices.push_back({file.path, record.kind, record.base_path, record.data_length});
    delta.records.push_back(std::move(record));
  }
  made.bytes = encode_delta_header(delta) + data;
  return made;
}

}  // namespace velmor::delta
