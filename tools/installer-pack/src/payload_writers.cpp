#include "installer-pack/payload_writers.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <thread>

#include "installer-base/byte_order.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/pe_image.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-bundle/tar_entry_names.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return base::os_to_utf8_lossy(p.native()); }

void put_le32(std::string& out, std::uint32_t v) {
  std::uint8_t b[4];
  base::store_le32(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

void put_le64(std::string& out, std::uint64_t v) {
  std::uint8_t b[8];
  base::store_le64(b, v);
  out.append(reinterpret_cast<const char*>(b), sizeof b);
}

// Streams one source file into `write`, hashing exactly the bytes written:
// the manifest went out first with the digest of an earlier read, so a file
// that changed since is refused here rather than packed into an installer
// that would refuse itself.
template <class Write>
base::Status copy_file(const SourceFile& f, const bundle::PayloadFile& listed, std::vector<std::uint8_t>& buffer,
                       Write&& write, std::uint64_t& done, std::uint64_t total, const PackProgress& progress) {
  const auto changed = [&] { return base::fail("payload file changed while it was packed: " + f.path); };
  auto in = base::InputFile::open(f.absolute);
  if (!in) return base::fail(f.path + ": " + in.error());
  base::Sha256 hash;
  std::uint64_t copied = 0;
  while (true) {
    auto n = in->read(buffer);
    if (!n) return base::fail(f.path + ": " + n.error());
    if (*n == 0) break;
    if (*n > listed.size - copied) return changed();
    const std::span<const std::uint8_t> piece(buffer.data(), *n);
    hash.update(piece);
    if (auto s = write(piece); !s) return s;
    copied += *n;
    done += *n;
    if (progress) progress(done, total);
  }
  if (copied != listed.size || base::to_hex(hash.finish()) != base::ascii_lower(listed.sha256)) return changed();
  return {};
}

// Source files and manifest entries pair up by position: both lists come
// from one scan.
base::Status check_listed(const std::vector<SourceFile>& files, const bundle::PayloadManifest& manifest) {
  bool same = files.size() == manifest.files.size();
  for (std::size_t i = 0; same && i < files.size(); ++i) same = files[i].path == manifest.files[i].path;
  if (!same) return base::fail("payload files do not match their manifest");
  return {};
}

// Output goes to "<name>.partial" first, so a failed run leaves no half file
// under the real name.
class OutputFile {
 public:
  explicit OutputFile(fs::path path) : path_(std::move(path)), partial_(path_.native() + base::utf8_to_os(".partial")) {
    out_.open(partial_, std::ios::binary | std::ios::trunc);
  }
  ~OutputFile() {
    if (!committed_) {
      out_.close();
      std::error_code ec;
      fs::remove(partial_, ec);
    }
  }
  base::Status write(std::span<const std::uint8_t> bytes) {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return base::fail("cannot write " + shown(partial_));
    return {};
  }
  base::Status commit() {
    out_.close();
    if (!out_) return base::fail("cannot write " + shown(partial_));
    std::error_code ec;
    fs::rename(partial_, path_, ec);
    if (ec) return base::fail("cannot rename " + shown(partial_) + " to " + shown(path_) + ": " + ec.message());
    committed_ = true;
    return {};
  }
  bool ok() const { return static_cast<bool>(out_); }

 private:
  fs::path path_;
  fs::path partial_;
  std::ofstream out_;
  bool committed_ = false;
};

int resolve_threads(int threads) {
  if (threads > 0) return threads;
  const auto n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

std::string encode_archive_entry_header(std::string_view path, std::uint64_t size) {
  std::string out;
  put_le32(out, static_cast<std::uint32_t>(path.size()));
  put_le64(out, size);
  out.append(path);
  return out;
}

base::Status write_payload_archive(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                   const std::optional<std::set<std::string>>& only, ZstdWriter& out,
                                   const PackProgress& progress) {
  if (auto s = check_listed(files, manifest.manifest); !s) return s;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!only || only->contains(files[i].path)) chosen.push_back(i);
  }
  if (only && chosen.size() != only->size()) {
    for (const auto& path : *only) {
      if (std::none_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.path == path; })) {
        return base::fail("not a payload file: " + path);
      }
    }
  }
  if (only && chosen.empty()) return base::fail("a version 2 archive needs at least one file");
  const std::string manifest_text = serialize_manifest(manifest.manifest);
  std::string head(only ? bundle::kArchiveMagicV2 : bundle::kArchiveMagicV1);
  put_le32(head, static_cast<std::uint32_t>(chosen.size() + 1));
  head += encode_archive_entry_header(bundle::kManifestEntryName, manifest_text.size());
  head += manifest_text;
  if (auto s = out.write(head); !s) return s;

  std::uint64_t total = 0, done = 0;
  for (const auto i : chosen) total += manifest.manifest.files[i].size;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (const auto i : chosen) {
    const auto& listed_file = manifest.manifest.files[i];
    if (auto s = out.write(encode_archive_entry_header(listed_file.path, listed_file.size)); !s) return s;
    auto status = copy_file(
        files[i], listed_file, buffer, [&](std::span<const std::uint8_t> b) { return out.write(b); }, done, total,
        progress);
    if (!status) return status;
  }
  return {};
}

base::Status write_update_package(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                  ZstdWriter& out, const PackProgress& progress) {
  if (auto s = check_listed(files, manifest.manifest); !s) return s;
  struct Sink {
    ZstdWriter& out;
    std::string error;
    static la_ssize_t write(archive* a, void* self, const void* data, size_t size) {
      auto* sink = static_cast<Sink*>(self);
      auto s = sink->out.write({static_cast<const std::uint8_t*>(data), size});
      if (!s) {
        sink->error = s.error();
        archive_set_error(a, EIO, "%s", sink->error.c_str());
        return -1;
      }
      return static_cast<la_ssize_t>(size);
    }
  } sink{out, {}};
  const bundle::TarWriterLocale locale;

  std::unique_ptr<archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  const auto failed = [&]() -> base::Status {
    if (!sink.error.empty()) return base::fail(sink.error);
    const char* text = archive_error_string(a.get());
    return base::fail(std::string("tar writer: ") + (text ? text : "failed"));
  };
  // pax keeps long and non-ASCII names intact as the standard's UTF-8 path
  // records, which every tar reader knows; asking for UTF-8 outright makes a
  // name that cannot be converted an error instead of a binary header. No
  // compression filter here: our own zstd stream wraps the tar bytes.
  archive_write_set_format_pax_restricted(a.get());
  archive_write_set_bytes_in_last_block(a.get(), 1);
  if (archive_write_set_options(a.get(), "hdrcharset=UTF-8") != ARCHIVE_OK) return failed();
  if (archive_write_open(a.get(), &sink, nullptr, Sink::write, nullptr) != ARCHIVE_OK) return failed();

  const auto header = [&](const std::string& name, std::uint64_t size) -> base::Status {
    archive_entry_clear(entry.get());
    if (!bundle::set_tar_entry_path(entry.get(), name)) return base::fail("tar writer: cannot store the name " + name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), 0, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return failed();
    return {};
  };
  const auto data = [&](std::span<const std::uint8_t> b) -> base::Status {
    if (archive_write_data(a.get(), b.data(), b.size()) != static_cast<la_ssize_t>(b.size())) return failed();
    return {};
  };

  const std::string manifest_text = serialize_manifest(manifest.manifest);
  if (auto s = header(std::string(bundle::kManifestEntryName), manifest_text.size()); !s) return s;
  if (auto s = data({reinterpret_cast<const std::uint8_t*>(manifest_text.data()), manifest_text.size()}); !s) return s;
  std::uint64_t done = 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& listed_file = manifest.manifest.files[i];
    if (auto s = header(std::string(bundle::kUpdatePackageFilesPrefix) + listed_file.path, listed_file.size); !s) {
      return s;
    }
    if (auto s = copy_file(files[i], listed_file, buffer, data, done, manifest.total_size, progress); !s) return s;
  }
  if (archive_write_close(a.get()) != ARCHIVE_OK) return failed();
  return {};
}

base::Status check_stub(const fs::path& stub) {
  auto file = base::InputFile::open(stub);
  if (!file) return base::fail(shown(stub) + ": " + file.error());
  auto length = file->length();
  if (!length) return base::fail(shown(stub) + ": " + length.error());
  std::vector<std::uint8_t> header(
      static_cast<std::size_t>(std::min<std::uint64_t>(*length, bundle::kMaxPeHeaderBytes)));
  auto n = file->read_full(header);
  if (!n) return base::fail(shown(stub) + ": " + n.error());
  auto bounds = bundle::check_pe_image(header, *length);
  if (!bounds) return base::fail("stub " + shown(stub) + ": " + bounds.error());
  if (bounds->region_end != *length) {
    return base::fail("stub " + shown(stub) + " is signed: pack the unsigned stub, then sign the result");
  }
  auto footer = bundle::read_bundle_footer(*file);
  if (!footer) return base::fail("stub " + shown(stub) + ": " + footer.error());
  if (*footer) return base::fail("stub " + shown(stub) + " already carries a payload bundle");
  return {};
}

base::Status write_bundle(const fs::path& stub, const fs::path& output, const CompressionOptions& compression,
                          const std::function<base::Status(ZstdWriter&)>& write_payload) {
  if (auto s = check_stub(stub); !s) return s;
  OutputFile out(output);
  if (!out.ok()) return base::fail("cannot create " + shown(output));
  auto in = base::InputFile::open(stub);
  if (!in) return base::fail(shown(stub) + ": " + in.error());
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t stub_size = 0;
  while (true) {
    auto n = in->read(buffer);
    if (!n) return base::fail(shown(stub) + ": " + n.error());
    if (*n == 0) break;
    if (auto s = out.write({buffer.data(), *n}); !s) return s;
    stub_size += *n;
  }
  ZstdWriter zstd(compression.level, resolve_threads(compression.threads),
                  [&](std::span<const std::uint8_t> b) { return out.write(b); });
  if (auto s = write_payload(zstd); !s) return s;
  if (auto s = zstd.finish(); !s) return s;
  // Signing pads the file to a multiple of 8 before the certificate table;
  // end the footer on that boundary so nothing comes between them.
  if (const auto rest = (stub_size + zstd.compressed_size() + bundle::kFooterSize) % 8; rest != 0) {
    if (auto s = zstd.append_skippable_frame(static_cast<std::uint32_t>(8 - rest)); !s) return s;
  }
  const bundle::BundleLocation location{stub_size, zstd.compressed_size(), zstd.digest()};
  const auto footer = bundle::encode_bundle_footer(location);
  if (auto s = out.write(footer); !s) return s;
  return out.commit();
}

base::Status write_compressed_file(const fs::path& output, const CompressionOptions& compression,
                                   const std::function<base::Status(ZstdWriter&)>& write_content) {
  OutputFile out(output);
  if (!out.ok()) return base::fail("cannot create " + shown(output));
  ZstdWriter zstd(compression.level, resolve_threads(compression.threads),
                  [&](std::span<const std::uint8_t> b) { return out.write(b); });
  if (auto s = write_content(zstd); !s) return s;
  if (auto s = zstd.finish(); !s) return s;
  return out.commit();
}

}  // namespace velmor::pack
