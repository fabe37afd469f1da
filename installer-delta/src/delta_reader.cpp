/*
 * Reads a delta's header and records into a Delta and works out where each file's data lies.
 * read_delta goes through the header in its stored order, with HeaderReader bounding each length
 * by the bytes left in the file, and read_record checks one record against the manifest read
 * before it. The records come out in manifest order, while the data offsets follow the order in
 * which they were stored. The data itself is not read here, only its extent is checked: it must
 * fill the file exactly to its end.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "installer-base/byte_order.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

namespace {

// Reads the header front to back, never more than the file still holds, so
// that a length field is checked against the file before it sizes a buffer.
class HeaderReader {
 public:
  HeaderReader(base::InputFile& file, std::uint64_t length) : file_(file), length_(length) {}

  // Where the header reading stands, not where the file's own cursor is: the buffer usually runs
  // ahead into the data. With a header of 100 bytes in a file of 1000, one read takes all 1000,
  // yet this says 100.
  std::uint64_t position() const { return position_; }
  std::uint64_t left() const { return length_ - position_; }

  // Small fields come out of a buffer: a header of many records takes few
  // reads of the file.
  base::Status bytes(std::span<std::uint8_t> out, std::string_view what) {
    if (out.size() > left()) return base::fail("delta " + std::string(what) + ": the file ends early");
    while (!out.empty()) {
      // The buffer is refilled only when used up, and then read_ equals position_. As the size was
      // checked against left(), at least one byte remains to be read, so each round makes
      // progress. A request larger than the buffer is served in several rounds.
      if (buffered_ == used_) {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length_ - read_));
        const auto got = file_.read_full({buffer_.data(), size});
        if (!got) return base::fail("delta " + std::string(what) + ": " + got.error());
        if (*got != size) return base::fail("delta " + std::string(what) + ": the file ends early");
        read_ += size;
        buffered_ = size;
        used_ = 0;
      }
      const std::size_t n = std::min(out.size(), buffered_ - used_);
      std::memcpy(out.data(), buffer_.data() + used_, n);
      used_ += n;
      position_ += n;
      out = out.subspan(n);
    }
    return {};
  }

  base::Result<std::string> text(std::uint64_t size, std::string_view what) {
    // Must come before the string is allocated: a length field claiming 4 GB in a file of 1 KB
    // fails here instead of taking the memory.
    if (size > left()) return base::fail("delta " + std::string(what) + ": the file ends early");
    std::string out(static_cast<std::size_t>(size), '\0');
    if (auto s = bytes({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, what); !s)
      return base::fail(s.error());
    return out;
  }

  template <class T>
  base::Result<T> number(std::string_view what) {
    std::array<std::uint8_t, sizeof(T)> raw{};
    if (auto s = bytes(raw, what); !s) return base::fail(s.error());
    // Numbers are stored with the lowest byte first, whatever the machine's own order.
    return base::detail::load_le<T>(raw.data());
  }

 private:
  base::InputFile& file_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;  // of the next byte handed out
  std::uint64_t read_ = 0;      // bytes taken from the file
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
  std::size_t buffered_ = 0, used_ = 0;
};

std::string record_name(std::size_t n) { return "record " + std::to_string(n); }

// Reads the nth stored record, where n serves only for messages; the manifest file it belongs to
// is given by the index inside. path_bytes is the caller's running sum over all records, which
// bounds the memory that base paths take together.
base::Result<Record> read_record(HeaderReader& in, std::size_t n, const bundle::PayloadManifest& manifest,
                                 std::uint64_t& path_bytes) {
  const auto what = record_name(n);
  Record record;
  auto kind = in.number<std::uint8_t>(what);
  if (!kind) return base::fail(std::move(kind).error());
  // Checked before the cast, so that a Kind never holds a value outside the known ones.
  if (*kind >= kKindCount) return base::fail("delta " + what + ": unknown kind " + std::to_string(*kind));
  record.kind = static_cast<Kind>(*kind);
  auto index = in.number<std::uint32_t>(what);
  if (!index) return base::fail(std::move(index).error());
  if (*index >= manifest.files.size())
    return base::fail("delta " + what + ": refers to file " + std::to_string(*index) + " of a manifest of " +
                      std::to_string(manifest.files.size()) + " files");
  record.file_index = *index;
  const auto& file = manifest.files[*index];
  // Kinds that name a base store its path, size and digest. An unchanged file stores none of them:
  // its base is the file at its own path, with the manifest's size and digest filled in below.
  if (names_base(record.kind)) {
    auto path_length = in.number<std::uint16_t>(what);
    if (!path_length) return base::fail(std::move(path_length).error());
    if (*path_length == 0) return base::fail("delta " + what + ": empty base path");
    if (*path_length > kMaxBasePathLength)
      return base::fail("delta " + what + ": base path longer than " + std::to_string(kMaxBasePathLength) + " bytes");
    path_bytes += *path_length;
    if (path_bytes > kMaxBasePathBytes) return base::fail("delta records: base paths over 16 MiB in all");
    auto path = in.text(*path_length, what);
    if (!path) return base::fail(std::move(path).error());
    // The path is later opened below the installation root, so it has to be a safe relative one
    // before it enters the record.
    if (!bundle::is_safe_relative_path(*path))
      return base::fail("delta " + what + ": " + bundle::unsafe_path_text(*path));
    record.base_path = std::move(*path);
    auto size = in.number<std::uint64_t>(what);
    if (!size) return base::fail(std::move(size).error());
    record.base_size = *size;
    if (auto s = in.bytes(record.base_sha256, what); !s) return base::fail(s.error());
  } else if (record.kind == Kind::Unchanged) {
    record.base_path = file.path;
  }
  if (record.kind == Kind::Unchanged || record.kind == Kind::Copy) {
    base::Sha256Digest expected{};
    (void)base::parse_sha256_hex(file.sha256, expected);  // the manifest rules checked it
    // A copy is written out as it is, so its base must have the size and digest of the new file.
    // Anything else could never pass the check at the end of making the file.
    if (record.kind == Kind::Copy && (record.base_size != file.size || record.base_sha256 != expected))
      return base::fail("delta " + what + ": a copy of a base file that is not " + file.path);
    record.base_size = file.size;
    record.base_sha256 = expected;
  }
  auto data_length = in.number<std::uint64_t>(what);
  if (!data_length) return base::fail(std::move(data_length).error());
  record.data_length = *data_length;
  // Data is present exactly when the kind carries some. Even an empty new file stored whole needs
  // a stream, so a length of 0 is refused there.
  if (carries_data(record.kind)) {
    if (record.data_length == 0) return base::fail("delta " + what + ": no data for " + file.path);
  } else if (record.data_length != 0) {
    return base::fail("delta " + what + ": data for " + file.path + ", whose kind carries none");
  }
  if (record.kind == Kind::PrefixPatch) {
    // The decoder holds the base and the new file in one window.
    const std::uint64_t window = std::uint64_t{1} << bundle::kMaxWindowLog;
    // Written as a subtraction because the sum of two 64-bit sizes could wrap round. The first
    // test keeps the subtraction from going below zero: with a base 10 bytes short of the window,
    // a new file of 10 bytes passes and one of 11 is refused.
    if (record.base_size > window || file.size > window - record.base_size)
      return base::fail("delta " + what + ": " + bundle::window_too_large_text());
  }
  return record;
}

}  // namespace

base::Result<Delta> read_delta(base::InputFile& file) {
  auto length = file.length();
  if (!length) return base::fail(std::move(length).error());
  // The reader counts its position from the start of the file, so the file's cursor must be there
  // too.
  if (auto s = file.seek(0); !s) return base::fail("delta header: " + s.error());
  HeaderReader in(file, *length);

  std::array<std::uint8_t, kMagic.size()> magic{};
  // A file too short to hold the magic gets the same answer as one with other bytes there.
  if (auto s = in.bytes(magic, "header"); !s) return base::fail("delta header: not a delta file");
  if (std::memcmp(magic.data(), kMagic.data(), kMagic.size()) != 0) return base::fail("delta header: not a delta file");
  auto version = in.number<std::uint32_t>("header");
  if (!version) return base::fail(std::move(version).error());
  if (*version != kFormatVersion)
    return base::fail("delta header: format version " + std::to_string(*version) + " is not supported");

  Delta delta;
  auto manifest_length = in.number<std::uint32_t>("manifest");
  if (!manifest_length) return base::fail(std::move(manifest_length).error());
  if (*manifest_length > bundle::kMaxManifestFileSize) return base::fail("delta manifest: larger than 16 MiB");
  auto json = in.text(*manifest_length, "manifest");
  if (!json) return base::fail(std::move(json).error());
  auto manifest = bundle::parse_manifest(*json);
  if (!manifest) return base::fail("delta manifest: " + manifest.error());
  delta.manifest = std::move(*manifest);
  delta.manifest_json = std::move(*json);

  auto version_length = in.number<std::uint16_t>("base version");
  if (!version_length) return base::fail(std::move(version_length).error());
  if (*version_length == 0 || *version_length > kMaxBaseVersionLength)
    return base::fail("delta base version: its length must be 1 to " + std::to_string(kMaxBaseVersionLength));
  auto base_version = in.text(*version_length, "base version");
  if (!base_version) return base::fail(std::move(base_version).error());
  delta.base_version = std::move(*base_version);
  if (auto s = in.bytes(delta.base_manifest_sha256, "base manifest digest"); !s) return base::fail(s.error());

  const auto& files = delta.manifest.manifest.files;
  auto count = in.number<std::uint32_t>("records");
  if (!count) return base::fail(std::move(count).error());
  // With as many records as files, each index in range and no index twice, every manifest file has
  // exactly one record. That is what lets records be indexed by file index afterwards.
  if (*count != files.size())
    return base::fail("delta records: " + std::to_string(*count) + " records for a manifest of " +
                      std::to_string(files.size()) + " files");
  delta.records.resize(files.size());
  std::vector<bool> seen(files.size(), false);
  // File indices in the order their records were stored, which is also the order of the data.
  std::vector<std::size_t> stored_order;
  stored_order.reserve(files.size());
  std::uint64_t path_bytes = 0;
  for (std::size_t n = 0; n < files.size(); ++n) {
    auto record = read_record(in, n, delta.manifest.manifest, path_bytes);
    if (!record) return base::fail(std::move(record).error());
    if (seen[record->file_index])
      return base::fail("delta " + record_name(n) + ": a second record for " + files[record->file_index].path);
    seen[record->file_index] = true;
    stored_order.push_back(record->file_index);
    delta.records[record->file_index] = std::move(*record);
  }

  // The data starts right after the last record, and each offset is the sum of the lengths before
  // it. With the header ending at 100 and lengths 40, 0 and 60, the offsets are 100, 140 and 140,
  // and the file must be 200 bytes long.
  std::uint64_t offset = in.position();
  for (const auto index : stored_order) {
    auto& record = delta.records[index];
    // offset never passes the file's length, so this subtraction cannot wrap, whereas adding an
    // untrusted length to offset could.
    if (record.data_length > *length - offset)
      return base::fail("delta data: " + files[index].path + " runs past the end of the file");
    record.data_offset = offset;
    offset += record.data_length;
  }
  if (offset != *length) return base::fail("delta data: bytes after the last record's data");
  return delta;
}

}  // namespace velmor::delta
