/*
 * Recognises two kinds of payload container, an installer archive and a tar update package, and
 * extracts their files through a caller's target. The inspect functions read only as far as the
 * manifest and return a descriptor saying where the container lies and what it holds.
 * open_for_extraction starts a new stream from that descriptor, reads the manifest again and
 * refuses one that differs. The opened payload then stands just past its manifest entry, and
 * extract consumes the rest going forward, sending both kinds through the same Copy step for
 * hashing and commit.
 */
#include "installer-bundle/payload.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "installer-base/byte_order.hpp"
#include "installer-base/scoped_utf8_locale.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/unicode.hpp"
#include "installer-base/utf.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-bundle/tar_entry_names.hpp"

namespace velmor::bundle {

namespace {

// Upper bound for one read, write and progress step: a file of 2.5 MiB takes at least three
// rounds.
constexpr std::size_t kCopyBufferSize = 1048576;
constexpr std::size_t kTarReadBufferSize = 65536;
constexpr std::array<std::uint8_t, 4> kZstdMagic = {0x28, 0xB5, 0x2F, 0xFD};

// File order matters, and hashes are compared as text, so even a change of hex letter case counts
// as a difference. The total size needs no test, as it is derived from the sizes compared here.
bool same_manifest(const PayloadManifest& a, const PayloadManifest& b) {
  if (a.schema_version != b.schema_version || a.product_id != b.product_id || a.version != b.version ||
      a.architecture != b.architecture || a.entry_executable != b.entry_executable ||
      a.receipt_file_name != b.receipt_file_name || a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto &x = a.files[i], &y = b.files[i];
    if (x.path != y.path || x.size != y.size || x.sha256 != y.sha256) return false;
  }
  return true;
}

// The UTF-8 decoder's own wording for the first bad sequence.
std::string utf8_error_text(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    // A good sequence moves pos forward, so the loop stops at the first bad one, and at keeps its
    // start.
    if (base::decode_utf8(bytes, pos)) continue;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    // Sequence length promised by the lead byte; 0 marks a byte that cannot start a multi-byte
    // sequence.
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Incomplete means the text ends too early while the bytes present still fit. E2 82 at the end
    // has two of three bytes and is incomplete; E2 28 fails the continuation test and is invalid.
    bool prefix = need != 0 && bytes.size() - at < need;
    for (std::size_t i = at + 1; prefix && i < bytes.size(); ++i) {
      prefix = (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80;
    }
    if (prefix) return "incomplete utf-8 byte sequence from index " + std::to_string(at);
    return "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at);
  }
  return "invalid utf-8";
}

struct EntryHeader {
  std::string path;
  std::uint64_t size = 0;
};

base::Result<std::uint32_t> read_u32(PayloadStream& s) {
  std::array<std::uint8_t, 4> b{};
  if (auto r = s.read_exact(b); !r) return base::fail(r.error());
  return base::load_le32(b.data());
}

// An entry starts with 12 bytes, a 4-byte path length and an 8-byte content size, both
// little-endian, then the path. For "a.txt" with 10 bytes of content the length is 5 and the size
// 10. On return the stream stands at the content, which the caller must read in full before asking
// for the next header.
base::Result<EntryHeader> read_entry_header(PayloadStream& s) {
  std::array<std::uint8_t, 12> head{};
  if (auto r = s.read_exact(head); !r) return base::fail(r.error());
  const auto length = base::load_le32(head.data());
  EntryHeader entry;
  entry.size = base::load_le64(head.data() + 4);
  // Checked before the resize, so a corrupt length cannot ask for up to 4 GiB.
  if (length < 1 || length > kMaxArchivePathLength)
    return base::fail("installer payload archive path length is invalid");
  entry.path.resize(length);
  if (auto r = s.read_exact({reinterpret_cast<std::uint8_t*>(entry.path.data()), length}); !r)
    return base::fail(r.error());
  if (!base::is_valid_utf8(entry.path)) return base::fail(utf8_error_text(entry.path));
  if (!is_safe_relative_path(entry.path)) return base::fail(unsafe_path_text(entry.path));
  return entry;
}

// Reads the manifest entry that opens an installer payload archive.
base::Result<ValidatedManifest> read_archive_manifest(PayloadStream& s) {
  auto header = read_entry_header(s);
  if (!header) return base::fail(header.error());
  // The size limit comes before the allocation that uses it.
  if (header->path != kManifestEntryName || header->size > kMaxManifestFileSize) {
    return base::fail("installer payload archive manifest entry is invalid");
  }
  std::string bytes(static_cast<std::size_t>(header->size), '\0');
  if (auto r = s.read_exact({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}); !r)
    return base::fail(r.error());
  return parse_manifest(bytes);
}

// libarchive reading our own decoded stream; only the tar format is enabled.
struct TarReader {
  PayloadStream stream;
  // May be null when allocation fails; open() tests for that before using it.
  archive* a = archive_read_new();
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kTarReadBufferSize);
  std::string stream_error;  // our own text, preferred over libarchive's

  explicit TarReader(PayloadStream s) : stream(std::move(s)) {}
  // open() gives libarchive the address of this object, so it must stay where it is. Declaring
  // this also suppresses the implicit move, which is why the opened payload holds the reader
  // through a unique_ptr.
  TarReader(const TarReader&) = delete;
  // Runs before the members are destroyed, so stream and buffer outlive the libarchive handle.
  ~TarReader() { archive_read_free(a); }

  // Hands libarchive one buffer of decoded bytes, valid until the next call overwrites it. A count
  // of 0 tells it the input has ended, and -1 that reading failed.
  static la_ssize_t read_callback(archive* a, void* self, const void** out) {
    auto* r = static_cast<TarReader*>(self);
    auto n = r->stream.read(r->buffer);
    if (!n) {
      r->stream_error = n.error();
      // The text is passed as an argument, so a percent sign in it is not taken for a format.
      archive_set_error(a, EIO, "%s", r->stream_error.c_str());
      return -1;
    }
    *out = r->buffer.data();
    return static_cast<la_ssize_t>(*n);
  }

  base::Status open() {
    if (a == nullptr) return base::fail("cannot create the tar reader");
    // No decompression filter is enabled here, as the bytes arrive already decoded.
    archive_read_support_format_tar(a);
    archive_read_set_options(a, "tar:hdrcharset=UTF-8");
    if (archive_read_open(a, this, nullptr, read_callback, nullptr) != ARCHIVE_OK) return error();
    return {};
  }

  base::Status error() const {
    if (!stream_error.empty()) return base::fail(stream_error);
    const char* text = archive_error_string(a);
    return base::fail(text != nullptr ? text : "tar archive is invalid");
  }

  // Nothing at the end of the archive.
  base::Result<archive_entry*> next() {
    // The entry belongs to the reader and is reused, so a pointer from an earlier call must not be
    // kept.
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
    // A warning still delivers a usable entry; only codes worse than ARCHIVE_WARN end the read.
    if (rc < ARCHIVE_WARN) return base::fail(error().error());
    return entry;
  }

  // A result of 0 means that the data of the current entry is used up.
  base::Result<std::size_t> read_data(std::span<std::uint8_t> out) {
    const auto n = archive_read_data(a, out.data(), out.size());
    if (n < 0) return base::fail(error().error());
    return static_cast<std::size_t>(n);
  }
};

// The manifest that opens an update package.
base::Result<ValidatedManifest> read_tar_manifest(TarReader& tar) {
  // Opens the reader itself, so this must be the first call made on it, and only once.
  if (auto s = tar.open(); !s) return base::fail(s.error());
  auto first = tar.next();
  if (!first) return base::fail(first.error());
  if (*first == nullptr) return base::fail("update package is empty");
  archive_entry* e = *first;
  const auto name = tar_entry_path(e);
  const auto size = archive_entry_size(e);
  if (archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e) != nullptr || !name ||
      *name != kManifestEntryName || size < 0 || static_cast<std::uint64_t>(size) > kMaxManifestFileSize) {
    return base::fail("update package must start with its payload manifest");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  // A read may give less than asked, so it repeats until the size in the header is reached; an
  // early end is an error, not a short manifest.
  while (done < bytes.size()) {
    auto n = tar.read_data({reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done});
    if (!n) return base::fail(n.error());
    if (*n == 0) return base::fail("failed to fill whole buffer");
    done += *n;
  }
  return parse_manifest(bytes);
}

// Prefers the file handle kept at inspection, so the bytes come from that same file even if the
// path now names another. Without a handle the path is opened again.
base::Result<PayloadStream> open_stream(const PayloadDescriptor& d) {
  auto file = d.file ? d.file->duplicate() : base::InputFile::open(d.source);
  if (!file) return base::fail(file.error());
  return PayloadStream::open(std::move(*file), d.offset, d.length);
}

base::Result<PayloadDescriptor> inspect_tar(PayloadDescriptor d) {
  // libarchive converts entry names through the current locale, so this must live as long as the
  // reader is in use.
  const base::ScopedUtf8Locale utf8;
  auto stream = open_stream(d);
  if (!stream) return base::fail(stream.error());
  // This reader is dropped on return. Extraction starts again from the descriptor.
  TarReader tar(std::move(*stream));
  auto manifest = read_tar_manifest(tar);
  if (!manifest) return base::fail(manifest.error());
  d.kind = ContainerKind::UpdatePackage;
  d.manifest = std::move(*manifest);
  return d;
}

const char* entry_type_name(archive_entry* e) {
  // Tested first, because a hard link can carry the type of a regular file.
  if (archive_entry_hardlink(e) != nullptr) return "Link";
  switch (archive_entry_filetype(e)) {
    case AE_IFLNK:
      return "Symlink";
    case AE_IFCHR:
      return "Char";
    case AE_IFBLK:
      return "Block";
    case AE_IFIFO:
      return "Fifo";
    case AE_IFSOCK:
      return "Socket";
    default:
      return "Other";
  }
}

}  // namespace

// The kind decides which member is in use: stream with version2 and entry_count for an installer
// archive, tar for an update package.
struct OpenedPayload::State {
  ContainerKind kind = ContainerKind::InstallerArchive;
  ValidatedManifest manifest;
  // Installer payload archive
  std::optional<PayloadStream> stream;
  bool version2 = false;
  // Includes the manifest entry, so the file entries number one less.
  std::uint32_t entry_count = 0;
  // Update package
  std::unique_ptr<TarReader> tar;
};

OpenedPayload::OpenedPayload(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The move and destroy members are defaulted here, after State is complete, because unique_ptr
// needs the full type to delete it.
OpenedPayload::OpenedPayload(OpenedPayload&&) noexcept = default;
OpenedPayload& OpenedPayload::operator=(OpenedPayload&&) noexcept = default;
OpenedPayload::~OpenedPayload() = default;

base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(const std::filesystem::path& executable) {
  auto file = base::InputFile::open(executable);
  if (!file) return base::fail(file.error());
  return inspect_bundle_payload(std::make_shared<const base::InputFile>(std::move(*file)), executable);
}

// Has three outcomes: an error, an empty optional when the executable has no bundle footer, or a
// filled descriptor.
base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(std::shared_ptr<const base::InputFile> opened,
                                                                      const std::filesystem::path& executable) {
  // The duplicate is used up by the reads below, while the original handle moves into the
  // descriptor for later extraction.
  auto file = opened->duplicate();
  if (!file) return base::fail(file.error());
  auto location = read_bundle_footer(*file);
  if (!location) return base::fail(location.error());
  if (!*location) return std::optional<PayloadDescriptor>();

  PayloadDescriptor d;
  d.source = executable;
  d.file = std::move(opened);
  d.offset = (*location)->payload_offset;
  d.length = (*location)->payload_length;
  auto stream = PayloadStream::open(std::move(*file), d.offset, d.length);
  if (!stream) return base::fail(stream.error());
  std::array<std::uint8_t, 8> magic{};
  if (auto r = stream->read_exact(magic); !r) return base::fail(r.error());
  const std::string_view m(reinterpret_cast<const char*>(magic.data()), magic.size());
  if (m != kArchiveMagicV1 && m != kArchiveMagicV2) {
    // Eight bytes of this stream are already consumed, so inspect_tar opens its own from the start
    // of the payload.
    auto tar = inspect_tar(std::move(d));
    if (!tar) return base::fail(tar.error());
    return std::optional<PayloadDescriptor>(std::move(*tar));
  }
  auto count = read_u32(*stream);
  if (!count) return base::fail(count.error());
  // Only a range check at this point, as the number of listed files is not known until the
  // manifest is read.
  if (*count == 0 || *count > kMaxArchiveEntries) return base::fail("installer payload archive file count is invalid");
  auto manifest = read_archive_manifest(*stream);
  if (!manifest) return base::fail(manifest.error());
  d.kind = ContainerKind::InstallerArchive;
  d.manifest = std::move(*manifest);
  return std::optional<PayloadDescriptor>(std::move(d));
}

base::Result<PayloadDescriptor> inspect_update_package(const std::filesystem::path& path) {
  auto file = base::InputFile::open(path);
  if (!file) return base::fail(file.error());
  std::array<std::uint8_t, 4> magic{};
  auto n = file->read_full(magic);
  if (!n) return base::fail(n.error());
  // Looks at the raw file, before any decoding. The length test also refuses a file shorter than
  // four bytes.
  if (*n != magic.size() || magic != kZstdMagic) return base::fail("file is not an update package");
  auto length = file->length();
  if (!length) return base::fail(length.error());
  PayloadDescriptor d;
  d.source = path;
  // The package is the whole file. No handle is stored in the descriptor, so later steps open the
  // path again.
  d.offset = 0;
  d.length = *length;
  return inspect_tar(std::move(d));
}

base::Result<OpenedPayload> open_for_extraction(const PayloadDescriptor& d) {
  auto stream = open_stream(d);
  if (!stream) return base::fail(stream.error());
  auto state = std::make_unique<OpenedPayload::State>();
  state->kind = d.kind;

  if (d.kind == ContainerKind::UpdatePackage) {
    const base::ScopedUtf8Locale utf8;
    state->tar = std::make_unique<TarReader>(std::move(*stream));
    auto manifest = read_tar_manifest(*state->tar);
    if (!manifest) return base::fail(manifest.error());
    // The caller has seen the inspected manifest, so files are extracted only if the container
    // still carries the same one.
    if (!same_manifest(manifest->manifest, d.manifest.manifest)) {
      return base::fail("update package manifest changed after inspection");
    }
    state->manifest = std::move(*manifest);
    return OpenedPayload(std::move(state));
  }

  std::array<std::uint8_t, 8> magic{};
  if (auto r = stream->read_exact(magic); !r) return base::fail(r.error());
  const std::string_view m(reinterpret_cast<const char*>(magic.data()), magic.size());
  if (m != kArchiveMagicV1 && m != kArchiveMagicV2) return base::fail("installer payload archive magic is invalid");
  state->version2 = m == kArchiveMagicV2;
  auto count = read_u32(*stream);
  if (!count) return base::fail(count.error());
  const std::uint64_t files = d.manifest.manifest.files.size();
  // The extra one is the manifest entry. With 3 listed files, version 1 needs a count of exactly
  // 4, while version 2 takes 2 to 4: it may leave files out but must carry at least one.
  const bool count_ok =
      *count <= kMaxArchiveEntries && (state->version2 ? (*count >= 2 && *count <= files + 1) : (*count == files + 1));
  if (!count_ok) return base::fail("installer payload archive file count does not match its manifest");
  state->entry_count = *count;
  auto manifest = read_archive_manifest(*stream);
  if (!manifest) return base::fail(manifest.error());
  if (!same_manifest(manifest->manifest, d.manifest.manifest)) {
    return base::fail("installer payload archive manifest changed after inspection");
  }
  state->manifest = std::move(*manifest);
  // Moved only now, when the stream stands at the header of the first file.
  state->stream = std::move(*stream);
  return OpenedPayload(std::move(state));
}

namespace {

// One instance serves all entries of an extraction, so the buffer is reused and total_read runs on
// from file to file. It holds references, so target and progress must outlive it.
struct Copy {
  ExtractionTarget& target;
  const ExtractionProgress& progress;
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kCopyBufferSize);
  std::uint64_t total_read = 0;

  // Prepare, copy and hash, compare, commit. `read` returns up to the bytes asked for.
  template <class Read>
  base::Status entry(const PayloadFile& file, std::string_view shown_path, std::string_view mismatch, Read&& read,
                     std::string_view truncated) {
    // Success may still yield an empty destination. Nothing is written then, but the content is
    // read and hashed all the same, which brings the stream to the next entry.
    auto destination = target.prepare(file);
    if (!destination) return base::fail(destination.error());
    base::Sha256 hash;
    std::uint64_t remaining = file.size;
    while (remaining > 0) {
      // Capped by what is left of this file, so a read never runs into the next header.
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
      auto n = read(std::span(buffer).first(want));
      if (!n) return base::fail(n.error());
      if (*n == 0) return base::fail(std::string(truncated) + std::string(shown_path));
      const std::span<const std::uint8_t> chunk(buffer.data(), *n);
      if (*destination) {
        if (auto w = (*destination)->write(chunk); !w) return w;
      }
      hash.update(chunk);
      remaining -= *n;
      if (total_read > UINT64_MAX - *n) return base::fail("installer payload extracted size overflow");
      total_read += *n;
      if (progress) {
        // An error from the callback stops the copy here, before commit.
        if (auto p = progress(total_read); !p) return p;
      }
    }
    // An empty file skips the loop and still gets here, so its hash is compared too. The manifest
    // may spell the hash in capitals, hence the lowering.
    if (base::to_hex(hash.finish()) != base::ascii_lower(file.sha256)) {
      // Released without a commit, so content that does not match is never handed over as
      // finished.
      destination->reset();
      return base::fail(std::string(mismatch) + std::string(shown_path));
    }
    if (*destination) return target.commit(file, std::move(*destination));
    return {};
  }
};

// The values point into m.files, so the manifest must stay alive and unchanged while the map is
// used. Validation has refused duplicate keys, so no file is lost in emplace.
std::unordered_map<std::string, const PayloadFile*> files_by_key(const PayloadManifest& m) {
  std::unordered_map<std::string, const PayloadFile*> map;
  map.reserve(m.files.size());
  for (const auto& f : m.files) map.emplace(path_key(f.path), &f);
  return map;
}

base::Status extract_archive(OpenedPayload::State& s, Copy& copy) {
  auto& stream = *s.stream;
  auto remaining = files_by_key(s.manifest.manifest);
  // Starts at 1 because the manifest entry is counted but has already been read.
  for (std::uint32_t i = 1; i < s.entry_count; ++i) {
    auto header = read_entry_header(stream);
    if (!header) return base::fail(header.error());
    const auto found = remaining.find(path_key(header->path));
    if (found == remaining.end()) return base::fail("installer payload archive entry is unexpected: " + header->path);
    const PayloadFile& file = *found->second;
    // Removing the key makes a second entry for the same path unexpected. The reference stays
    // good, since it points into the manifest and not into the map.
    remaining.erase(found);
    if (header->size != file.size) return base::fail("installer payload size mismatch: " + header->path);
    auto status = copy.entry(
        file, header->path,
        "installer payload hash mismatch: ", [&](std::span<std::uint8_t> out) { return stream.read(out); },
        "installer payload entry is truncated: ");
    if (!status) return status;
  }
  // Files left over are an error in version 1 only; in version 2 they were simply not carried, and
  // the target is never asked to prepare them.
  if ((!s.version2 && !remaining.empty()) || copy.total_read > s.manifest.total_size) {
    return base::fail("installer payload archive entries do not match its manifest");
  }
  std::array<std::uint8_t, 1> extra{};
  // The stream must end right after the last entry, so a read of one more byte has to give 0.
  auto n = stream.read(extra);
  if (!n) return base::fail(n.error());
  if (*n != 0) return base::fail("installer payload archive has trailing data");
  return {};
}

base::Status extract_tar(OpenedPayload::State& s, Copy& copy) {
  auto& tar = *s.tar;
  auto remaining = files_by_key(s.manifest.manifest);
  while (true) {
    auto next = tar.next();
    if (!next) return base::fail(next.error());
    archive_entry* e = *next;
    if (e == nullptr) break;
    const auto type = archive_entry_filetype(e);
    // Directory entries are passed over without calling the target; only files reach it.
    if (type == AE_IFDIR && archive_entry_hardlink(e) == nullptr) continue;
    if (type != AE_IFREG || archive_entry_hardlink(e) != nullptr) {
      return base::fail(std::string("update package entry type is unsafe: ") + entry_type_name(e));
    }
    const auto name = tar_entry_path(e);
    if (!name) return base::fail("update package entry path is not UTF-8");
    std::string_view path(*name);
    // The prefix is optional, so names with and without it lead to the same manifest path.
    if (path.starts_with(kUpdatePackageFilesPrefix)) path.remove_prefix(kUpdatePackageFilesPrefix.size());
    const std::string shown(path);
    // Checked after the prefix is cut, because the cut can expose a path such as "../x".
    if (!is_safe_relative_path(shown)) return base::fail(unsafe_path_text(shown));
    const auto found = remaining.find(path_key(shown));
    if (found == remaining.end()) return base::fail("update package entry is unexpected or duplicated: " + shown);
    const PayloadFile& file = *found->second;
    remaining.erase(found);
    const auto size = archive_entry_size(e);
    // The sign is tested before the cast, which would turn -1 into a huge size.
    if (size < 0 || static_cast<std::uint64_t>(size) != file.size)
      return base::fail("update package size mismatch: " + shown);
    auto status = copy.entry(
        file, shown, "update package hash mismatch: ", [&](std::span<std::uint8_t> out) { return tar.read_data(out); },
        "installer payload entry is truncated: ");
    if (!status) return status;
  }
  // Unlike a version 2 archive, an update package must carry every listed file.
  if (!remaining.empty()) return base::fail("update package is missing files listed in its manifest");
  return {};
}

}  // namespace

// Reads the payload to its end, so an OpenedPayload serves for one extraction.
base::Status extract(OpenedPayload& payload, ExtractionTarget& target, const ExtractionProgress& progress) {
  const base::ScopedUtf8Locale utf8;
  auto& s = payload.state();
  Copy copy{target, progress};
  if (progress) {
    // Reports zero first, which lets the callback stop the work before the target is touched.
    if (auto p = progress(0); !p) return p;
  }
  auto status = s.kind == ContainerKind::UpdatePackage ? extract_tar(s, copy) : extract_archive(s, copy);
  if (!status) return status;
  // Reports the full total even if a version 2 archive left files out and fewer bytes were read.
  if (progress) return progress(s.manifest.total_size);
  return {};
}

}  // namespace velmor::bundle
