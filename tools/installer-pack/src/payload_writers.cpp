/*
 * Packs scanned source files into a zstd stream, either as an installer's payload archive or as an
 * update package, and joins a payload to a stub executable. write_payload_archive and
 * write_update_package fill a ZstdWriter that belongs to the caller and leave it unfinished.
 * write_bundle, bundle_payload_location and write_compressed_file own the writer: they run a
 * callback that fills it, then finish it. write_bundle lays out stub, payload, optional signature
 * block and footer in that order, in a temporary file renamed only on success. The first failure
 * ends a run and comes back as its status.
 */
#include "installer-pack/payload_writers.hpp"

#include <fstream>
#include <thread>

#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload_archive.hpp"
#include "installer-bundle/payload_archive_writer.hpp"
#include "installer-bundle/pe_image.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-bundle/update_package_writer.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

namespace {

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
    // copied never passes listed.size, so the subtraction cannot wrap. With 10 bytes listed and 8
    // copied, a read of 3 is refused before it is written, because the entry header has already
    // promised 10.
    if (*n > listed.size - copied) return changed();
    const std::span<const std::uint8_t> piece(buffer.data(), *n);
    hash.update(piece);
    if (auto s = write(piece); !s) return s;
    copied += *n;
    done += *n;
    if (progress) progress(done, total);
  }
  // A file that shrank gets through the loop and is caught here by its count; one edited at the
  // same length is caught by its digest. The digests are compared as text, so the listed one is
  // lower-cased first.
  if (copied != listed.size || base::to_hex(hash.finish()) != base::ascii_lower(listed.sha256)) return changed();
  return {};
}

// Source files and manifest entries pair up by position: both lists come
// from one scan.
base::Status check_listed(const std::vector<SourceFile>& files, const bundle::PayloadManifest& manifest) {
  // The sizes are compared first and `same` guards the loop, so manifest.files[i] is never read
  // past its end. The same paths in another order are refused too, because the writers index both
  // lists with one i.
  bool same = files.size() == manifest.files.size();
  for (std::size_t i = 0; same && i < files.size(); ++i) same = files[i].path == manifest.files[i].path;
  if (!same) return base::fail("payload files do not match their manifest");
  return {};
}

// Output goes to "<name>.partial" first, so a failed run leaves no half file
// under the real name.
class OutputFile {
 public:
  // partial_ is built from path_, so path_ must stay declared before it. The suffix goes on the
  // whole name: setup.exe becomes setup.exe.partial in the same directory, which keeps the later
  // rename within one directory. Opening with trunc discards what an earlier run left there.
  explicit OutputFile(fs::path path) : path_(std::move(path)), partial_(path_.native() + base::utf8_to_os(".partial")) {
    out_.open(partial_, std::ios::binary | std::ios::trunc);
  }
  // Runs after a failed commit as well as after an early return. The stream is closed first
  // because Windows may refuse to remove an open file, and the error_code overload keeps a failed
  // removal from throwing out of a destructor.
  ~OutputFile() {
    if (!committed_) {
      out_.close();
      std::error_code ec;
      fs::remove(partial_, ec);
    }
  }
  base::Status write(std::span<const std::uint8_t> bytes) {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return base::fail("cannot write " + base::shown_path(partial_));
    return {};
  }
  base::Status commit() {
    // Closing flushes the last buffered bytes, so an error such as a full disk may show only now.
    // The stream is tested again before the rename, or a short file could get the real name.
    out_.close();
    if (!out_) return base::fail("cannot write " + base::shown_path(partial_));
    std::error_code ec;
    fs::rename(partial_, path_, ec);
    if (ec)
      return base::fail("cannot rename " + base::shown_path(partial_) + " to " + base::shown_path(path_) + ": " +
                        ec.message());
    // Set only once the rename has succeeded; until then the destructor still owns the removal of
    // the partial file.
    committed_ = true;
    return {};
  }
  // The constructor cannot return a status, so callers ask this right after it.
  bool ok() const { return static_cast<bool>(out_); }

 private:
  fs::path path_;
  fs::path partial_;
  std::ofstream out_;
  bool committed_ = false;
};

// Zero or a negative count asks for one thread per hardware thread. hardware_concurrency may
// return 0 when it cannot tell, and that becomes 1.
int resolve_threads(int threads) {
  if (threads > 0) return threads;
  const auto n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

// Without `only`, all files go into a version 1 archive; with it, just the named ones go into a
// version 2 archive. The head carries the full manifest in both cases, so a version 2 archive can
// list files it does not contain.
base::Status write_payload_archive(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                   const std::optional<std::set<std::string>>& only, ZstdWriter& out,
                                   const PackProgress& progress) {
  if (auto s = check_listed(files, manifest.manifest); !s) return s;
  // Holds positions rather than files, so that each one indexes both `files` and the manifest and
  // the scan order is kept.
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!only || only->contains(files[i].path)) chosen.push_back(i);
  }
  // The names in the set are unique, so a differing count points to a name without a file. The
  // loop then looks for that name to put it into the message.
  if (only && chosen.size() != only->size()) {
    for (const auto& path : *only) {
      if (std::none_of(files.begin(), files.end(), [&](const SourceFile& f) { return f.path == path; })) {
        return base::fail("not a payload file: " + path);
      }
    }
  }
  // An empty set passes the count check above, as 0 equals 0, and is refused here. An empty file
  // list without `only` is still packed.
  if (only && chosen.empty()) return base::fail("a version 2 archive needs at least one file");
  // The entry count is one more than the chosen files, so 3 files give 4; the manifest travels in
  // the head ahead of them.
  const auto head =
      bundle::encode_archive_head(only ? bundle::kArchiveMagicV2 : bundle::kArchiveMagicV1,
                                  static_cast<std::uint32_t>(chosen.size() + 1), serialize_manifest(manifest.manifest));
  if (auto s = out.write(head); !s) return s;

  std::uint64_t total = 0, done = 0;
  // Sums the listed sizes of the chosen files only. copy_file insists on exactly the listed size,
  // so `done` equals `total` once the last file is through.
  for (const auto i : chosen) total += manifest.manifest.files[i].size;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (const auto i : chosen) {
    const auto& listed_file = manifest.manifest.files[i];
    if (auto s = out.write(bundle::encode_archive_entry_header(listed_file.path, listed_file.size)); !s) return s;
    auto status = copy_file(
        files[i], listed_file, buffer, [&](std::span<const std::uint8_t> b) { return out.write(b); }, done, total,
        progress);
    if (!status) return status;
  }
  return {};
}

// Takes every file, unlike the archive writer. The tar writer is called in a fixed order: begin
// with the manifest, then add_file followed by that file's bytes for each file, then finish.
base::Status write_update_package(const std::vector<SourceFile>& files, const bundle::ValidatedManifest& manifest,
                                  ZstdWriter& out, const PackProgress& progress) {
  if (auto s = check_listed(files, manifest.manifest); !s) return s;
  bundle::UpdatePackageWriter tar([&](std::span<const std::uint8_t> b) { return out.write(b); });
  if (auto s = tar.begin(serialize_manifest(manifest.manifest)); !s) return s;
  std::uint64_t done = 0;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& listed_file = manifest.manifest.files[i];
    // The size is announced before any content, which is why copy_file must refuse a file that has
    // since grown or shrunk.
    if (auto s = tar.add_file(listed_file.path, listed_file.size); !s) return s;
    auto status = copy_file(
        files[i], listed_file, buffer, [&](std::span<const std::uint8_t> b) { return tar.write(b); }, done,
        manifest.total_size, progress);
    if (!status) return status;
  }
  // Ends the tar only; the caller still has to finish the zstd stream beneath it.
  return tar.finish();
}

// Passes only an unsigned PE image with no bundle and no bytes after its image, so that a payload
// appended to it starts exactly at the image's end.
base::Status check_stub(const fs::path& stub) {
  auto file = base::InputFile::open(stub);
  if (!file) return base::fail(base::shown_path(stub) + ": " + file.error());
  auto length = file->length();
  if (!length) return base::fail(base::shown_path(stub) + ": " + length.error());
  // The minimum is taken in 64 bits before the cast, so a huge length is capped rather than cut
  // off. A stub shorter than the cap gets a buffer of its own length.
  std::vector<std::uint8_t> header(
      static_cast<std::size_t>(std::min<std::uint64_t>(*length, bundle::kMaxPeHeaderBytes)));
  auto n = file->read_full(header);
  if (!n) return base::fail(base::shown_path(stub) + ": " + n.error());
  auto bounds = bundle::check_pe_image(header, *length);
  if (!bounds) return base::fail("stub " + base::shown_path(stub) + ": " + bounds.error());
  if (bounds->region_end != *length) {
    return base::fail("stub " + base::shown_path(stub) + " is signed: pack the unsigned stub, then sign the result");
  }
  // Asked before the test of the image's end, because a stub that carries a bundle would fail that
  // test too and get the vaguer message.
  auto footer = bundle::read_bundle_footer(*file);
  if (!footer) return base::fail("stub " + base::shown_path(stub) + ": " + footer.error());
  if (*footer) return base::fail("stub " + base::shown_path(stub) + " already carries a payload bundle");
  // The online installer takes a payload only where the image ends.
  if (bounds->image_end != *length) {
    return base::fail("stub " + base::shown_path(stub) + " has bytes after its image");
  }
  return {};
}

namespace {

// Signing pads the file to a multiple of 8 before the certificate table;
// the payload ends on that boundary, and the signature block and the footer
// are multiples of 8, so nothing comes between the footer and the table.
base::Result<bundle::BundleLocation> finish_payload(ZstdWriter& zstd, std::uint64_t stub_size) {
  if (auto s = zstd.finish(); !s) return base::fail(s.error());
  // A skippable frame has an 8-byte header, so its content length alone shifts the remainder. With
  // a stub of 1000 bytes and 501 compressed, 1501 leaves 5, so 3 content bytes make a frame of 11
  // and the payload ends at 1512, a multiple of 8. Decoders pass over such a frame.
  if (const auto rest = (stub_size + zstd.compressed_size()) % 8; rest != 0) {
    if (auto s = zstd.append_skippable_frame(static_cast<std::uint32_t>(8 - rest)); !s) return base::fail(s.error());
  }
  // Size and digest are read only after the padding, so that the location describes the stream as
  // it ends up in the file.
  return bundle::BundleLocation{stub_size, zstd.compressed_size(), zstd.digest()};
}

}  // namespace

base::Status write_bundle(const fs::path& stub, const fs::path& output, const CompressionOptions& compression,
                          const std::function<base::Status(ZstdWriter&)>& write_payload,
                          const SignatureBlockWriter& signature_block) {
  // Comes before OutputFile is constructed, so a refused stub leaves an existing output and its
  // directory untouched.
  if (auto s = check_stub(stub); !s) return s;
  OutputFile out(output);
  if (!out.ok()) return base::fail("cannot create " + base::shown_path(output));
  auto in = base::InputFile::open(stub);
  if (!in) return base::fail(base::shown_path(stub) + ": " + in.error());
  std::vector<std::uint8_t> buffer(1 << 20);
  // Counts the bytes really written to the output; the total becomes the payload's offset in the
  // footer.
  std::uint64_t stub_size = 0;
  while (true) {
    auto n = in->read(buffer);
    if (!n) return base::fail(base::shown_path(stub) + ": " + n.error());
    if (*n == 0) break;
    if (auto s = out.write({buffer.data(), *n}); !s) return s;
    stub_size += *n;
  }
  // The writer's sink holds a reference to `out`, so `out` must be declared first and outlive it.
  // The callback must not finish the writer, as finish_payload does that.
  ZstdWriter zstd(compression.level, resolve_threads(compression.threads), compression.long_window_log,
                  [&](std::span<const std::uint8_t> b) { return out.write(b); });
  if (auto s = write_payload(zstd); !s) return s;
  auto location = finish_payload(zstd, stub_size);
  if (!location) return base::fail(location.error());
  // The block can be made only now, because it is given the final offset, size and digest. It goes
  // after the payload, so writing it does not change that location.
  if (signature_block) {
    auto block = signature_block(*location);
    if (!block) return base::fail(block.error());
    if (auto s = out.write(*block); !s) return s;
  }
  const auto footer = bundle::encode_bundle_footer(*location);
  if (auto s = out.write(footer); !s) return s;
  return out.commit();
}

// Compresses as write_bundle does but into a sink that drops the bytes, and takes only the length
// from the stub. To get the location of a given bundle, pass the same stub, options and callback.
base::Result<bundle::BundleLocation> bundle_payload_location(
    const fs::path& stub, const CompressionOptions& compression,
    const std::function<base::Status(ZstdWriter&)>& write_payload) {
  if (auto s = check_stub(stub); !s) return base::fail(s.error());
  auto in = base::InputFile::open(stub);
  if (!in) return base::fail(base::shown_path(stub) + ": " + in.error());
  auto stub_size = in->length();
  if (!stub_size) return base::fail(base::shown_path(stub) + ": " + stub_size.error());
  ZstdWriter zstd(compression.level, resolve_threads(compression.threads), compression.long_window_log,
                  [](std::span<const std::uint8_t>) { return base::Status{}; });
  if (auto s = write_payload(zstd); !s) return base::fail(s.error());
  return finish_payload(zstd, *stub_size);
}

// Writes the bare zstd stream, without stub, padding or footer. The stream must be finished before
// the commit, or its last bytes would be missing from the renamed file.
base::Status write_compressed_file(const fs::path& output, const CompressionOptions& compression,
                                   const std::function<base::Status(ZstdWriter&)>& write_content) {
  OutputFile out(output);
  if (!out.ok()) return base::fail("cannot create " + base::shown_path(output));
  ZstdWriter zstd(compression.level, resolve_threads(compression.threads), compression.long_window_log,
                  [&](std::span<const std::uint8_t> b) { return out.write(b); });
  if (auto s = write_content(zstd); !s) return s;
  if (auto s = zstd.finish(); !s) return s;
  return out.commit();
}

}  // namespace velmor::pack
