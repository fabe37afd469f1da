/*
 * Reads a zstd-compressed tar whose first entry is the payload manifest and whose other files must
 * match that manifest one for one. PayloadStream decodes the bytes, TarReader's callback hands
 * them to libarchive, and next() and read_data() pull entries out. Inspection reads only the
 * manifest. Opening reads it again, compares it with the inspected one and keeps the reader, so
 * that extract goes on with the entry behind it. The stream only runs forward, so an opened
 * package serves a single pass.
 */
#include "installer-bundle/update_package.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <string>

#include "installer-base/scoped_utf8_locale.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-bundle/tar_entry_names.hpp"
#include "payload_reading.hpp"

namespace velmor::bundle {

namespace {

constexpr std::size_t kTarReadBufferSize = 65536;
constexpr std::size_t kTarBlock = 512;
constexpr std::size_t kTypeFlagOffset = 156;
// libarchive holds back at most a read or two past what it consumed.
constexpr std::size_t kRecentBytes = 4 * kTarReadBufferSize;

// libarchive reading our own decoded stream; only the tar format is enabled.
struct TarReader {
  PayloadStream stream;
  archive* a = archive_read_new();
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kTarReadBufferSize);
  std::string stream_error;  // our own text, preferred over libarchive's
  // The last bytes handed to libarchive, by stream offset modulo the size:
  // where the raw header of the current entry is still found.
  std::vector<std::uint8_t> recent = std::vector<std::uint8_t>(kRecentBytes);
  // Stream bytes handed over so far. The byte at offset o is at recent[o % kRecentBytes] while
  // handed - o is no more than kRecentBytes.
  std::uint64_t handed = 0;

  explicit TarReader(PayloadStream s) : stream(std::move(s)) {}
  // open() gives libarchive the address of this object, so it must stay where it is; deleting the
  // copy also leaves it without a move.
  TarReader(const TarReader&) = delete;
  // Runs before the members are destroyed, so the archive is freed while the stream and the buffer
  // it was lent still exist.
  ~TarReader() { archive_read_free(a); }

  // Returns 0 at the end of the stream, which libarchive takes as the end of input, and a negative
  // value on failure. The block lent through `out` lives in `buffer` and is overwritten by the
  // next call.
  static la_ssize_t read_callback(archive* a, void* self, const void** out) {
    auto* r = static_cast<TarReader*>(self);
    auto n = r->stream.read(r->buffer);
    if (!n) {
      r->stream_error = n.error();
      archive_set_error(a, EIO, "%s", r->stream_error.c_str());
      return -1;
    }
    r->remember({r->buffer.data(), *n});
    *out = r->buffer.data();
    return static_cast<la_ssize_t>(*n);
  }

  void remember(std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const auto at = static_cast<std::size_t>(handed % kRecentBytes);
      // Stops at the ring's end and goes on at its start: with handed at 262100, a run of 100
      // bytes puts 44 at the end and 56 at the front.
      const std::size_t n = std::min(bytes.size() - done, kRecentBytes - at);
      std::copy_n(bytes.data() + done, n, recent.data() + at);
      done += n;
      handed += n;
    }
  }

  // libarchive reads a type flag it does not know as a regular file (and
  // 'D' as a directory), so the flag is read from the header itself: right
  // after the header's last block the entry's data begins. Old GNU sparse
  // entries put extension blocks in between and are refused before this.
  base::Result<char> raw_type_flag() const {
    // Filter 0 counts the decoded tar bytes consumed. Right after next() they end with the header,
    // so 1536 consumed puts it at 1024 and its flag at 1180. Once read_data has run, the count has
    // moved on and this no longer holds.
    const la_int64_t consumed = archive_filter_bytes(a, 0);
    if (consumed < static_cast<la_int64_t>(kTarBlock)) return base::fail("tar entry header is out of reach");
    const auto header = static_cast<std::uint64_t>(consumed) - kTarBlock;
    // The header must have been handed over in full and not yet be overwritten in the ring: a
    // distance of 262144 can still be read, 262145 cannot.
    if (header + kTarBlock > handed || handed - header > kRecentBytes) {
      return base::fail("tar entry header is out of reach");
    }
    return static_cast<char>(recent[(header + kTypeFlagOffset) % kRecentBytes]);
  }

  base::Status open() {
    if (a == nullptr) return base::fail("cannot create the tar reader");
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
    archive_entry* entry = nullptr;
    const int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) return static_cast<archive_entry*>(nullptr);
    // libarchive's codes fall as the trouble grows: a warning still yields a usable entry, while
    // ARCHIVE_FAILED and ARCHIVE_FATAL stop here.
    if (rc < ARCHIVE_WARN) return base::fail(error().error());
    return entry;
  }

  base::Result<std::size_t> read_data(std::span<std::uint8_t> out) {
    const auto n = archive_read_data(a, out.data(), out.size());
    if (n < 0) return base::fail(error().error());
    return static_cast<std::size_t>(n);
  }
};

enum class EntryKind { file, directory };

// A regular or contiguous file, or a directory (also an old-style one: a
// regular type flag and a name ending in '/'); the name of any other type.
base::Result<EntryKind> entry_kind(const TarReader& tar, archive_entry* e) {
  const auto unsafe = [](std::string_view name) {
    return base::fail("update package entry type is unsafe: " + std::string(name));
  };
  // A hard link shows by its target and not by its file type, so the switch below would miss it.
  if (archive_entry_hardlink(e) != nullptr) return unsafe("Link");
  const auto type = archive_entry_filetype(e);
  switch (type) {
    case AE_IFLNK:
      return unsafe("Symlink");
    case AE_IFCHR:
      return unsafe("Char");
    case AE_IFBLK:
      return unsafe("Block");
    case AE_IFIFO:
      return unsafe("Fifo");
    case AE_IFSOCK:
      return unsafe("Socket");
    default:
      break;
  }
  if (archive_entry_sparse_count(e) > 0) return unsafe("GNUSparse");
  const auto flag = tar.raw_type_flag();
  if (!flag) return base::fail(flag.error());
  const bool regular_flag = *flag == '0' || *flag == '\0' || *flag == '7';
  // libarchive's type and the raw flag must agree. A 'D' entry arrives as a directory, but its
  // flag is neither regular nor '5', so it is refused as "Other(68)".
  if (type == AE_IFREG && regular_flag) return EntryKind::file;
  if (type == AE_IFDIR && (regular_flag || *flag == '5')) return EntryKind::directory;
  return unsafe("Other(" + std::to_string(static_cast<unsigned char>(*flag)) + ")");
}

// The manifest that opens an update package.
base::Result<ValidatedManifest> read_tar_manifest(TarReader& tar) {
  // Opens the archive as well, so this runs once per TarReader and before any other next().
  if (auto s = tar.open(); !s) return base::fail(s.error());
  auto first = tar.next();
  if (!first) return base::fail(first.error());
  if (*first == nullptr) return base::fail("update package is empty");
  archive_entry* e = *first;
  const auto name = tar_entry_path(e);
  const auto size = archive_entry_size(e);
  const auto kind = entry_kind(tar, e);
  // An error from entry_kind gets this same message. The size limit is tested before the string is
  // allocated, so a huge size in the header costs no memory.
  if (!kind || *kind != EntryKind::file || !name || *name != kManifestEntryName || size < 0 ||
      static_cast<std::uint64_t>(size) > kMaxManifestFileSize) {
    return base::fail("update package must start with its payload manifest");
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // One call may deliver less than asked for; 0 before the string is full means the entry's data
    // ended early.
    auto n = tar.read_data({reinterpret_cast<std::uint8_t*>(bytes.data()) + done, bytes.size() - done});
    if (!n) return base::fail(n.error());
    if (*n == 0) return base::fail("failed to fill whole buffer");
    done += *n;
  }
  return parse_manifest(bytes);
}

// Takes over a reader whose manifest entry has been consumed, so the first next() in extract
// yields the entry after it.
class OpenedUpdatePackage : public detail::OpenedContainer {
 public:
  OpenedUpdatePackage(std::unique_ptr<TarReader> tar, ValidatedManifest manifest)
      : tar_(std::move(tar)), manifest_(std::move(manifest)) {}

  const ValidatedManifest& manifest() const override { return manifest_; }

  base::Status extract(detail::EntryCopy& copy) override {
    auto& tar = *tar_;
    // From here on the stream decodes on its own thread and the callback takes finished blocks.
    // Off Windows, tar_entry_path also needs the caller to hold a UTF-8 C locale during extract.
    tar.stream.decode_ahead();
    // Each file entry removes its key, so a repeated or unlisted path is not found, and whatever
    // is left at the end was missing from the archive.
    auto remaining = detail::files_by_key(manifest_.manifest);
    while (true) {
      auto next = tar.next();
      if (!next) return base::fail(next.error());
      archive_entry* e = *next;
      if (e == nullptr) break;
      const auto kind = entry_kind(tar, e);
      if (!kind) return base::fail(kind.error());
      // Skipped before the name is looked at, since nothing is created for a directory entry.
      if (*kind == EntryKind::directory) continue;
      const auto name = tar_entry_path(e);
      if (!name) return base::fail("update package entry path is not UTF-8");
      std::string_view path(*name);
      // A name without the prefix is taken as it stands; both spellings lead to the same key, so
      // only the first of them is accepted.
      if (path.starts_with(kUpdatePackageFilesPrefix)) path.remove_prefix(kUpdatePackageFilesPrefix.size());
      const std::string shown(path);
      if (!is_safe_relative_path(shown)) return base::fail(unsafe_path_text(shown));
      const auto found = remaining.find(path_key(shown));
      if (found == remaining.end()) return base::fail("update package entry is unexpected or duplicated: " + shown);
      const PayloadFile& file = *found->second;
      remaining.erase(found);
      const auto size = archive_entry_size(e);
      // Compared before copy.entry, so a wrong size fails before any of the entry's data is read.
      if (size < 0 || static_cast<std::uint64_t>(size) != file.size)
        return base::fail("update package size mismatch: " + shown);
      auto status = copy.entry(
          file, shown,
          "update package hash mismatch: ", [&](std::span<std::uint8_t> out) { return tar.read_data(out); },
          "installer payload entry is truncated: ");
      if (!status) return status;
    }
    if (!remaining.empty()) return base::fail("update package is missing files listed in its manifest");
    return {};
  }

 private:
  std::unique_ptr<TarReader> tar_;
  ValidatedManifest manifest_;
};

}  // namespace

base::Result<PayloadDescriptor> inspect_update_package(const std::filesystem::path& path) {
  auto file = base::InputFile::open(path);
  if (!file) return base::fail(file.error());
  return inspect_update_package(std::make_shared<const base::InputFile>(std::move(*file)), path);
}

base::Result<PayloadDescriptor> inspect_update_package(std::shared_ptr<const base::InputFile> opened,
                                                       const std::filesystem::path& path) {
  // `opened` is const and shared, so seeking and reading go through a duplicate; the descriptor
  // keeps the shared file itself.
  auto file = opened->duplicate();
  if (!file) return base::fail(file.error());
  if (auto start = file->seek(0); !start) return base::fail(start.error());
  std::array<std::uint8_t, 4> magic{};
  auto n = file->read_full(magic);
  if (!n) return base::fail(n.error());
  // A file shorter than four bytes gives a smaller n, and only the bytes really read are compared.
  if (!bundle::starts_with_zstd_magic(std::span(magic).first(*n))) return base::fail("file is not an update package");
  auto length = file->length();
  if (!length) return base::fail(length.error());
  PayloadDescriptor d;
  d.source = path;
  d.file = std::move(opened);
  d.offset = 0;
  d.length = *length;
  return detail::inspect_tar(std::move(d));
}

namespace detail {

// Success covers the manifest alone; the files behind it are checked during extract.
base::Result<PayloadDescriptor> inspect_tar(PayloadDescriptor d) {
  // Declared first and so destroyed last: the locale holds until the archive has been freed.
  const base::ScopedUtf8Locale utf8;
  auto stream = open_stream(d);
  if (!stream) return base::fail(stream.error());
  TarReader tar(std::move(*stream));
  auto manifest = read_tar_manifest(tar);
  if (!manifest) return base::fail(manifest.error());
  d.kind = ContainerKind::UpdatePackage;
  d.manifest = std::move(*manifest);
  return d;
}

base::Result<std::unique_ptr<OpenedContainer>> open_update_package(PayloadStream stream,
                                                                   const ValidatedManifest& inspected) {
  const base::ScopedUtf8Locale utf8;
  auto tar = std::make_unique<TarReader>(std::move(stream));
  auto manifest = read_tar_manifest(*tar);
  if (!manifest) return base::fail(manifest.error());
  // The file is read anew here, so its manifest may differ from the one the caller was shown at
  // inspection.
  if (!same_manifest(manifest->manifest, inspected.manifest)) {
    return base::fail("update package manifest changed after inspection");
  }
  return std::unique_ptr<OpenedContainer>(std::make_unique<OpenedUpdatePackage>(std::move(tar), std::move(*manifest)));
}

}  // namespace detail

}  // namespace velmor::bundle
