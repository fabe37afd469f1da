/*
 * Reads the installer payload archive: a magic, an entry count, the manifest as first entry, then
 * the files. inspect_bundle_payload finds the payload through the bundle footer, reads up to the
 * manifest and returns a descriptor, or passes a payload with another magic to the tar side.
 * detail::open_archive later takes a fresh stream, repeats those steps against the inspected
 * manifest and wraps the rest in an OpenedArchive. The stream position carries over between the
 * steps, so magic, count, manifest and files must be read in exactly that order.
 */
#include "installer-bundle/payload_archive.hpp"

#include <array>

#include "installer-base/byte_order.hpp"
#include "installer-base/utf.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/safe_path.hpp"
#include "payload_reading.hpp"

namespace velmor::bundle {

namespace {

// The UTF-8 decoder's own wording for the first bad sequence.
std::string utf8_error_text(std::string_view bytes) {
  // Meant for text that has already failed validation; the general wording at the end is left for
  // the case where no bad sequence turns up.
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t at = pos;
    if (base::decode_utf8(bytes, pos)) continue;
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Two causes are told apart: the text stops inside a sequence, or a byte is wrong. F0 9F at
    // the end is incomplete, with two of four bytes there; a lone 80 has need 0 and is invalid.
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

// Reads a fixed head of 4 + 8 bytes and then as many path bytes as the head says. The content is
// left in the stream, and nothing here skips it.
base::Result<EntryHeader> read_entry_header(PayloadStream& s) {
  std::array<std::uint8_t, 12> head{};
  if (auto r = s.read_exact(head); !r) return base::fail(r.error());
  const auto length = base::load_le32(head.data());
  EntryHeader entry;
  entry.size = base::load_le64(head.data() + 4);
  // A bound on the length must come before the resize that relies on it.
  if (length < 1 || length > kMaxArchivePathLength)
    return base::fail("installer payload archive path length is invalid");
  entry.path.resize(length);
  if (auto r = s.read_exact({reinterpret_cast<std::uint8_t*>(entry.path.data()), length}); !r)
    return base::fail(r.error());
  // Encoding is checked before path safety, so a name with broken bytes gets the decoder's
  // message.
  if (!base::is_valid_utf8(entry.path)) return base::fail(utf8_error_text(entry.path));
  if (!is_safe_relative_path(entry.path)) return base::fail(unsafe_path_text(entry.path));
  return entry;
}

// Reads the manifest entry that opens an installer payload archive.
base::Result<ValidatedManifest> read_archive_manifest(PayloadStream& s) {
  auto header = read_entry_header(s);
  if (!header) return base::fail(header.error());
  // The first entry must be the manifest by exact name, and its size is limited before memory is
  // taken for it.
  if (header->path != kManifestEntryName || header->size > kMaxManifestFileSize) {
    return base::fail("installer payload archive manifest entry is invalid");
  }
  std::string bytes(static_cast<std::size_t>(header->size), '\0');
  if (auto r = s.read_exact({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}); !r)
    return base::fail(r.error());
  return parse_manifest(bytes);
}

// Other is a normal result and not an error: inspection takes it as the sign of a tar payload,
// while open_archive refuses it.
enum class Magic { Other, Version1, Version2 };

// Uses up eight bytes whatever the result, so after Other the stream no longer stands at the start
// of the payload.
base::Result<Magic> read_magic(PayloadStream& s) {
  std::array<std::uint8_t, 8> magic{};
  if (auto r = s.read_exact(magic); !r) return base::fail(r.error());
  const std::string_view m(reinterpret_cast<const char*>(magic.data()), magic.size());
  if (m == kArchiveMagicV1) return Magic::Version1;
  if (m == kArchiveMagicV2) return Magic::Version2;
  return Magic::Other;
}

// An archive whose manifest has been read and checked, with stream_ standing at the first file
// header. extract reads that stream to its end, so it can run once per object.
class OpenedArchive : public detail::OpenedContainer {
 public:
  OpenedArchive(PayloadStream stream, bool version2, std::uint32_t entry_count, ValidatedManifest manifest)
      : stream_(std::move(stream)), version2_(version2), entry_count_(entry_count), manifest_(std::move(manifest)) {}

  const ValidatedManifest& manifest() const override { return manifest_; }

  base::Status extract(detail::EntryCopy& copy) override {
    // Requested here and not on opening, where only the manifest is read; from here on the whole
    // stream is consumed.
    stream_.decode_ahead();
    auto remaining = detail::files_by_key(manifest_.manifest);
    // Entry 0 was the manifest, so a count of 4 means three rounds.
    for (std::uint32_t i = 1; i < entry_count_; ++i) {
      auto header = read_entry_header(stream_);
      if (!header) return base::fail(header.error());
      const auto found = remaining.find(path_key(header->path));
      if (found == remaining.end()) return base::fail("installer payload archive entry is unexpected: " + header->path);
      const PayloadFile& file = *found->second;
      // Each listed path can be used once: after the erase, a repeat is reported as unexpected.
      // file refers to the manifest, so it survives the erase.
      remaining.erase(found);
      // Compared before the copy starts, so a wrong size never reaches the target.
      if (header->size != file.size) return base::fail("installer payload size mismatch: " + header->path);
      auto status = copy.entry(
          file, header->path,
          "installer payload hash mismatch: ", [&](std::span<std::uint8_t> out) { return stream_.read(out); },
          "installer payload entry is truncated: ");
      if (!status) return status;
    }
    // Version 1 must have delivered all listed files; version 2 may end with some still in the
    // map.
    if ((!version2_ && !remaining.empty()) || copy.total_read > manifest_.total_size) {
      return base::fail("installer payload archive entries do not match its manifest");
    }
    std::array<std::uint8_t, 1> extra{};
    // Anything but 0 here means bytes follow the last counted entry.
    auto n = stream_.read(extra);
    if (!n) return base::fail(n.error());
    if (*n != 0) return base::fail("installer payload archive has trailing data");
    return {};
  }

 private:
  PayloadStream stream_;
  bool version2_;
  std::uint32_t entry_count_;
  ValidatedManifest manifest_;
};

}  // namespace

base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(const std::filesystem::path& executable) {
  auto file = base::InputFile::open(executable);
  if (!file) return base::fail(file.error());
  return inspect_bundle_payload(std::make_shared<const base::InputFile>(std::move(*file)), executable);
}

// An empty optional means that no footer was found, which callers must tell apart from a failure.
base::Result<std::optional<PayloadDescriptor>> inspect_bundle_payload(std::shared_ptr<const base::InputFile> opened,
                                                                      const std::filesystem::path& executable) {
  auto file = opened->duplicate();
  if (!file) return base::fail(file.error());
  auto location = read_bundle_footer(*file);
  if (!location) return base::fail(location.error());
  if (!*location) return std::optional<PayloadDescriptor>();

  PayloadDescriptor d;
  d.source = executable;
  // The shared handle goes into the descriptor, while the reads below use the duplicate.
  d.file = std::move(opened);
  d.offset = (*location)->payload_offset;
  d.length = (*location)->payload_length;
  auto stream = PayloadStream::open(std::move(*file), d.offset, d.length);
  if (!stream) return base::fail(stream.error());
  auto magic = read_magic(*stream);
  if (!magic) return base::fail(magic.error());
  if (*magic == Magic::Other) {
    // The descriptor already holds handle, offset and length, which is all the tar side needs to
    // begin again.
    auto tar = detail::inspect_tar(std::move(d));
    if (!tar) return base::fail(tar.error());
    return std::optional<PayloadDescriptor>(std::move(*tar));
  }
  auto count = read_u32(*stream);
  if (!count) return base::fail(count.error());
  // Zero is refused because the manifest itself counts as an entry. The match with the file list
  // is left to open_archive.
  if (*count == 0 || *count > kMaxArchiveEntries) return base::fail("installer payload archive file count is invalid");
  auto manifest = read_archive_manifest(*stream);
  if (!manifest) return base::fail(manifest.error());
  d.kind = ContainerKind::InstallerArchive;
  d.manifest = std::move(*manifest);
  return std::optional<PayloadDescriptor>(std::move(d));
}

namespace detail {

// Takes ownership of a stream that must stand at the start of the payload.
base::Result<std::unique_ptr<OpenedContainer>> open_archive(PayloadStream stream, const ValidatedManifest& inspected) {
  auto magic = read_magic(stream);
  if (!magic) return base::fail(magic.error());
  if (*magic == Magic::Other) return base::fail("installer payload archive magic is invalid");
  const bool version2 = *magic == Magic::Version2;
  auto count = read_u32(stream);
  if (!count) return base::fail(count.error());
  const std::uint64_t files = inspected.manifest.files.size();
  const bool count_ok =
      *count <= kMaxArchiveEntries && (version2 ? (*count >= 2 && *count <= files + 1) : (*count == files + 1));
  if (!count_ok) return base::fail("installer payload archive file count does not match its manifest");
  auto manifest = read_archive_manifest(stream);
  if (!manifest) return base::fail(manifest.error());
  // The container is read a second time here, so its manifest must still equal the one that was
  // inspected.
  if (!same_manifest(manifest->manifest, inspected.manifest)) {
    return base::fail("installer payload archive manifest changed after inspection");
  }
  return std::unique_ptr<OpenedContainer>(
      std::make_unique<OpenedArchive>(std::move(stream), version2, *count, std::move(*manifest)));
}

}  // namespace detail

}  // namespace velmor::bundle
