/*
 * Turns a payload directory into a manifest. scan_payload_directory collects the regular files
 * with their sizes and refuses what a payload may not hold; build_manifest lists them, checks
 * limits and validity, and only then reads each file for its SHA-256. serialize_manifest gives the
 * JSON text, and also serves to measure the manifest before hashing. The entries of the file list
 * and of the manifest match by index throughout.
 */
#include "installer-pack/payload_directory.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "installer-base/file_digest.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/safe_path.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

base::Result<std::vector<SourceFile>> scan_payload_directory(const fs::path& root, std::string_view receipt_file_name) {
  auto root_status = base::link_status(root);
  if (!root_status) return base::fail(root_status.error());
  if (root_status->kind != base::FileKind::Directory) {
    return base::fail("payload directory is not a directory: " + base::os_to_utf8_lossy(root.native()));
  }
  std::vector<SourceFile> files;
  std::error_code ec;
  // With no options set, the iterator does not descend into linked directories, so the walk stays
  // inside the root and a link turns up as an entry of its own.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return base::fail("cannot read " + base::os_to_utf8_lossy(root.native()) + ": " + ec.message());
  const auto receipt_key = bundle::path_key(receipt_file_name);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return base::fail("cannot read " + base::os_to_utf8_lossy(root.native()) + ": " + ec.message());
    // A purely textual step that does not touch the disk. The generic form then gives forward
    // slashes on every platform, so a manifest path reads the same wherever it was packed.
    const auto relative_os = it->path().lexically_relative(root);
    auto relative = base::os_to_utf8(relative_os.generic_string<base::OsString::value_type>());
    if (!relative)
      return base::fail("payload file name is not valid Unicode: " + base::os_to_utf8_lossy(relative_os.native()));
    auto status = base::link_status(it->path());
    if (!status) return base::fail(status.error());
    // Directories are walked but not listed, so an empty one leaves no trace in the payload.
    if (status->kind == base::FileKind::Directory) continue;
    if (status->kind == base::FileKind::Link) return base::fail("payload directory contains a link: " + *relative);
    if (status->kind != base::FileKind::RegularFile)
      return base::fail("payload directory contains a special file: " + *relative);
    if (!bundle::is_safe_relative_path(*relative)) return base::fail(bundle::unsafe_path_text(*relative));
    // Both sides go through path_key, so a different spelling with the same key is caught too. The
    // installer writes its receipt under this name, and a payload file there would collide with
    // it.
    if (bundle::path_key(*relative) == receipt_key) {
      return base::fail("payload directory contains the install receipt: " + *relative);
    }
    files.push_back({std::move(*relative), it->path(), status->size});
  }
  // Directory order is not specified, so sorting is what makes the same files give the same
  // manifest. The comparison is by bytes: "B.txt" comes before "a.txt", as 0x42 is less than 0x61.
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

namespace {

// The start of a path too long to show whole, cut between characters.
std::string shortened(std::string_view path) {
  if (path.size() <= 80) return std::string(path);
  // Steps back while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). If a two-byte
  // character starts at 59, the cut moves from 60 to 59 and the character is left out whole.
  std::size_t cut = 60;
  while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
  return std::string(path.substr(0, cut)) + "... (" + std::to_string(path.size()) + " bytes)";
}

// What the installer's readers refuse, refused here, so that no installer
// is written that would refuse itself. Digests have a fixed length, so the
// manifest's size is known before any file is hashed.
base::Status check_reader_limits(const bundle::PayloadManifest& m) {
  for (const auto& f : m.files) {
    if (f.path.size() > bundle::kMaxArchivePathLength) {
      return base::fail("payload path is longer than the " + std::to_string(bundle::kMaxArchivePathLength) +
                        " bytes an installer reads: " + shortened(f.path));
    }
  }
  // Measures the real output, indentation and escapes included, so a change to the JSON layout is
  // taken into account here by itself.
  const auto size = serialize_manifest(m).size();
  if (size > bundle::kMaxManifestFileSize) {
    return base::fail("payload manifest would be " + std::to_string(size) + " bytes, over the " +
                      std::to_string(bundle::kMaxManifestFileSize) + " an installer reads");
  }
  return {};
}

}  // namespace

// Fails on the first problem and returns no partial manifest. The files are opened again here,
// some time after the scan took their sizes, hence the size check after each read. progress may be
// empty.
base::Result<bundle::ValidatedManifest> build_manifest(const std::vector<SourceFile>& files,
                                                       const ManifestFields& fields, const HashProgress& progress) {
  bundle::PayloadManifest m;
  m.schema_version = 1;
  m.product_id = fields.product_id;
  m.version = fields.version;
  m.architecture = "x64";
  m.entry_executable = fields.entry_executable;
  m.receipt_file_name = fields.receipt_file_name;
  std::uint64_t total = 0, done = 0;
  for (const auto& f : files) {
    // Sixty-four characters is the length of a SHA-256 digest in hex (32 bytes, two digits each),
    // so the text measured below is as long as the final one.
    m.files.push_back({f.path, f.size, std::string(64, '0')});
    total += f.size;
  }
  // Everything but the digests is known now: refuse a bad payload before
  // spending the time to hash it.
  // The limits first: their texts say more than "unsafe" about a long path.
  if (auto s = check_reader_limits(m); !s) return base::fail(s.error());
  auto valid = bundle::validate_manifest(m);
  if (!valid) return base::fail(valid.error().text());

  // One buffer of 1 MiB (1 << 20 bytes) serves all files, so memory use does not grow with file
  // size.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    auto in = base::InputFile::open(f.absolute);
    if (!in) return base::fail(f.path + ": " + in.error());
    std::uint64_t size = 0;
    auto digest = base::read_and_hash(*in, buffer, [&](std::span<const std::uint8_t> piece) {
      // size counts this file alone for the check below, while done runs on across all files for
      // the progress display.
      size += piece.size();
      done += piece.size();
      if (progress) progress(done, total);
      return base::Status{};
    });
    if (!digest) return base::fail(f.path + ": " + digest.error());
    // The manifest already holds the scanned size. A file listed with 100 bytes that now yields
    // 120 would get a digest that does not belong to its entry.
    if (size != f.size) return base::fail("payload file changed while it was read: " + f.path);
    m.files[i].sha256 = base::to_hex(*digest);
  }
  // The validation result from before the hashing is kept: since then only the digests have been
  // filled in, while paths, sizes and order are unchanged.
  return bundle::ValidatedManifest{std::move(m), *valid};
}

// ordered_json keeps the keys in the order given here, where the plain json type would sort them.
// Key order, the indent of two and the final newline are all part of the bytes, so changing one
// changes the manifest of an unchanged payload.
std::string serialize_manifest(const bundle::PayloadManifest& m) {
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  for (const auto& f : m.files) files.push_back({{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}});
  const nlohmann::ordered_json doc = {{"schemaVersion", m.schema_version},
                                      {"productId", m.product_id},
                                      {"version", m.version},
                                      {"architecture", m.architecture},
                                      {"entryExecutable", m.entry_executable},
                                      {"receiptFileName", m.receipt_file_name},
                                      {"files", std::move(files)}};
  return doc.dump(2) + "\n";
}

}  // namespace velmor::pack
