// The update package reader: what it extracts and passes over, and every
// entry and layout it refuses.
#include "installer-bundle/payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/tar_entry_names.hpp"
#include "payload_fixture.hpp"

namespace velmor::bundle {
namespace {

using namespace testing;

// One entry for tar_bytes to write. `type` and `link` work together: a regular file with a link
// becomes a hard link, and an entry with a link is written without its data.
struct TarEntry {
  TarEntry(std::string n, std::string d, unsigned t = AE_IFREG, std::string l = {})
      : name(std::move(n)), data(std::move(d)), type(t), link(std::move(l)) {}
  std::string name;
  std::string data;
  unsigned type = AE_IFREG;
  std::string link;  // symlink target or hard link name
};

// Builds the tar in memory through libarchive. The default format adds an extended header just
// where an entry needs one, such as for a name too long for the plain header, so most entries here
// can be patched by their plain header alone.
Bytes tar_bytes(const std::vector<TarEntry>& entries, int format = ARCHIVE_FORMAT_TAR_PAX_RESTRICTED) {
  Bytes out;
  const TarWriterLocale locale;
  archive* a = archive_write_new();
  archive_write_set_format(a, format);
  archive_write_set_options(a, "hdrcharset=UTF-8");
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* self, const void* data, size_t n) -> la_ssize_t {
        // `self` is the address of `out` handed to archive_write_open. Returning n tells
        // libarchive that the whole block was taken; a smaller number would count as a partial
        // write.
        auto* o = static_cast<Bytes*>(self);
        o->insert(o->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    set_tar_entry_path(entry, e.name);
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.type == AE_IFLNK) archive_entry_update_symlink_utf8(entry, e.link.c_str());
    if (e.type == AE_IFREG && !e.link.empty()) archive_entry_update_hardlink_utf8(entry, e.link.c_str());
    // The size goes into the header, so it has to be set before archive_write_header. Links and
    // directories have no body and must say 0, or a reader would skip over the headers that
    // follow.
    archive_entry_set_size(entry, e.type == AE_IFREG && e.link.empty() ? static_cast<la_int64_t>(e.data.size()) : 0);
    archive_write_header(a, entry);
    if (!e.data.empty() && e.link.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end-of-archive blocks and flushes what libarchive still buffers, so `out`
  // is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Puts the manifest first, as the reader demands, then the files in order under the prefix. File i
// of the list is therefore entry i + 1: velmor.exe is entries[1].
std::vector<TarEntry> package_entries(const std::vector<File>& files) {
  std::vector<TarEntry> entries = {{std::string(kManifestEntryName), manifest_text(files)}};
  for (const auto& [path, data] : files) entries.push_back({std::string(kUpdatePackageFilesPrefix) + path, data});
  return entries;
}

class UpdatePackageTest : public PayloadTest {
 protected:
  // Runs inspection, opening and extraction in turn and returns the first error text, or "ok"; the
  // text alone does not say which step refused. target_ is not cleared here, so files committed by
  // an earlier call stay in it.
  std::string run_package(const std::vector<TarEntry>& entries) {
    write_file(dir_ / "u.tar.zst", zstd_compress(tar_bytes(entries)));
    auto d = inspect_update_package(dir_ / "u.tar.zst");
    if (!d) return d.error();
    auto opened = open_for_extraction(*d);
    if (!opened) return opened.error();
    auto status = extract(*opened, target_);
    return status ? "ok" : status.error();
  }
};

TEST_F(UpdatePackageTest, ExtractsFilesWithAndWithoutThePrefix) {
  auto entries = package_entries(kFiles);
  // Has to come before the insertion below, which moves this entry to index 3.
  entries[2].name = "bin/数据.dll";  // no prefix: the name is the manifest path
  entries.insert(entries.begin() + 1, TarEntry{"__installer/files/bin", "", AE_IFDIR});
  EXPECT_EQ(run_package(entries), "ok");
  EXPECT_EQ(target_.committed["bin/数据.dll"], kFiles[1].second);
  // The directory entry is accepted but commits nothing, which leaves the three files.
  EXPECT_EQ(target_.committed.size(), 3u);

  // Also inside a bundle: anything but the archive magic is a tar payload.
  auto d = inspect_bundle_payload(bundle(tar_bytes(package_entries(kFiles))));
  ASSERT_TRUE(d && *d);
  EXPECT_EQ((*d)->kind, ContainerKind::UpdatePackage);
}

// Files found in place before the extraction are neither offered nor written,
// in either container, and the entries after them still are.
TEST_F(UpdatePackageTest, FilesAlreadyInPlaceArePassedOver) {
  // The archive is built with a count of 4 and the tar with all its files, so both containers
  // carry the file that is passed over.
  for (const auto& decoded : {archive_bytes(kArchiveMagicV1, 4, archive_entries(kFiles, manifest_text(kFiles))),
                              tar_bytes(package_entries(kFiles))}) {
    target_.prepared.clear();
    target_.committed.clear();
    // Differs from target_.unchanged, whose files are still offered: a file in place must not show
    // up in `prepared` at all.
    target_.in_place = {"bin/数据.dll"};
    EXPECT_EQ(run(bundle(decoded)), "ok");
    // empty.txt comes after the skipped file, so its presence shows that the reader got past that
    // file's 3 MiB and 17 bytes to the right next entry.
    EXPECT_EQ(target_.prepared, (std::vector<std::string>{"velmor.exe", "empty.txt"}));
    EXPECT_EQ(target_.committed["velmor.exe"], kFiles[0].second);
    EXPECT_EQ(target_.committed.size(), 2u);
  }
}

TEST_F(UpdatePackageTest, Errors) {
  const auto good = package_entries(kFiles);
  // Each row breaks its own copy of `good`, so it has a single fault.
  const auto with = [&](auto change) {
    auto e = good;
    change(e);
    return e;
  };
  const std::pair<std::vector<TarEntry>, std::string> cases[] = {
      {{}, "update package is empty"},
      {with([](auto& e) { std::swap(e[0], e[1]); }), "update package must start with its payload manifest"},
      // The manifest's name on an entry that is not a regular file.
      {with([](auto& e) {
         // AE_IFREG with a link makes tar_bytes write a hard link, so the name is right and the
         // entry has no content of its own.
         e[0] = {std::string(kManifestEntryName), "", AE_IFREG, "__installer/files/velmor.exe"};
       }),
       "update package must start with its payload manifest"},
      {with([](auto& e) {
         e[0] = {std::string(kManifestEntryName), "", AE_IFDIR};
       }),
       "update package must start with its payload manifest"},
      {with([](auto& e) {
         // The manifest does not list this name, yet the error is about the type: the type is
         // judged before the name is looked up. It also comes after the last listed file, so the
         // reader must check entries to the very end.
         e.push_back({"__installer/files/link", "", AE_IFLNK, "velmor.exe"});
       }),
       "update package entry type is unsafe: Symlink"},
      {with([](auto& e) {
         // Refused although its target is a file that the package itself carries.
         e.push_back({"__installer/files/hard", "", AE_IFREG, "__installer/files/velmor.exe"});
       }),
       "update package entry type is unsafe: Link"},
      {with([](auto& e) {
         e.push_back({"__installer/files/dev", "", AE_IFCHR});
       }),
       "update package entry type is unsafe: Char"},
      {with([](auto& e) {
         e.push_back({"__installer/files/blk", "", AE_IFBLK});
       }),
       "update package entry type is unsafe: Block"},
      {with([](auto& e) {
         e.push_back({"__installer/files/fifo", "", AE_IFIFO});
       }),
       "update package entry type is unsafe: Fifo"},
      {with([](auto& e) { e[1].name = "__installer/files/../x"; }), "payload path is unsafe: ../x"},
      {with([](auto& e) { e.push_back(e[1]); }), "update package entry is unexpected or duplicated: velmor.exe"},
      {with([](auto& e) { e.pop_back(); }), "update package is missing files listed in its manifest"},
      {with([](auto& e) { e[1].data = "MZ clienT"; }), "update package hash mismatch: velmor.exe"},
      {with([](auto& e) { e[1].data = "MZ"; }), "update package size mismatch: velmor.exe"},
  };
  for (const auto& [entries, error] : cases) EXPECT_EQ(run_package(entries), error);
}

// Sets the byte at `offset` of the entry header named `name` (the last
// entry's when empty; an extended header is never chosen) and mends its
// checksum.
Bytes with_header_byte(Bytes tar, std::string_view name, std::size_t offset, std::uint8_t value) {
  std::optional<std::size_t> chosen;
  // Steps from header to header in 512-byte blocks. A header that starts with a zero byte is the
  // end-of-archive marker.
  for (std::size_t at = 0; at + 512 <= tar.size() && tar[at] != 0;) {
    const std::string_view field(reinterpret_cast<const char*>(&tar[at]), 100);
    // The name field holds 100 bytes, so a longer name cannot be matched here and has to be chosen
    // as the last entry, with an empty `name`. A later match replaces an earlier one.
    if (tar[at + 156] != 'x' && (name.empty() || field.substr(0, field.find('\0')) == name)) chosen = at;
    // The size is stored as 11 octal digits at offset 124.
    const auto size = std::stoull(std::string(reinterpret_cast<const char*>(&tar[at + 124]), 11), nullptr, 8);
    // Skips the header and the data rounded up to whole blocks: 9 bytes take one block, so the
    // step is 1024; an empty file takes none, so it is 512.
    at += 512 + (size + 511) / 512 * 512;
  }
  // Reports a misspelt name as a failure; otherwise the unpatched tar would go on and could
  // satisfy a row that expects "ok".
  if (!chosen) {
    ADD_FAILURE() << "no header named " << name;
    return tar;
  }
  const std::size_t at = *chosen;
  tar[at + offset] = value;
  // The checksum is taken over the header with its own eight bytes counted as spaces, and after
  // the patch, so both have to be in place before the sum.
  std::fill_n(&tar[at + 148], 8, std::uint8_t{' '});
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += tar[at + i];
  // Writes six digits and a zero byte, leaving the last space. The largest sum, 512 times 255, is
  // 377000 in octal, so six digits are enough.
  std::snprintf(reinterpret_cast<char*>(&tar[at + 148]), 8, "%06o", sum);
  return tar;
}

// The type flag is the single byte at offset 156 of a tar header.
Bytes with_type_flag(Bytes tar, std::string_view name, char flag) {
  return with_header_byte(std::move(tar), name, 156, static_cast<std::uint8_t>(flag));
}

// Type flags libarchive reads as a regular file or a directory, as it does
// every flag it does not know; behind an extended header too.
TEST_F(UpdatePackageTest, UnknownTypeFlagsAreRefused) {
  const std::string odd = std::string(kUpdatePackageFilesPrefix) + "odd";
  // A last component of 120 bytes does not fit the name field, so the entry gets an extended
  // header, and the flag to patch is in the header after it.
  const std::string long_name = std::string(kUpdatePackageFilesPrefix) + std::string(120, 'n');
  const struct {
    std::string extra;  // an entry after the listed files
    // The entry whose flag is changed; empty picks the last one, the way to reach the long name.
    std::string patched;
    // Refusals print this as its character code: 'Z' is 90.
    char flag;
    std::string error;
  } cases[] = {
      {odd, odd, 'Z', "update package entry type is unsafe: Other(90)"},
      {odd, odd, 'N', "update package entry type is unsafe: Other(78)"},
      {odd, odd, 'M', "update package entry type is unsafe: Other(77)"},
      {odd + "/", odd + "/", 'D', "update package entry type is unsafe: Other(68)"},
      {long_name, "", 'Z', "update package entry type is unsafe: Other(90)"},
      {"", "__installer/files/velmor.exe", 'Z', "update package entry type is unsafe: Other(90)"},
      {"", std::string(kManifestEntryName), 'Z', "update package must start with its payload manifest"},
      // A directory of the manifest's very name, without the trailing slash.
      {"", std::string(kManifestEntryName), '5', "update package must start with its payload manifest"},
      // What stays accepted: contiguous files, old-style directories.
      {"", "__installer/files/velmor.exe", '7', "ok"},
      {odd + "/", odd + "/", '0', "ok"},
  };
  for (const auto& c : cases) {
    auto entries = package_entries(kFiles);
    // A name ending in a slash stands for a directory and gets no content; other extra entries get
    // four bytes.
    if (!c.extra.empty()) entries.push_back({c.extra, c.extra.ends_with('/') ? "" : "data"});
    target_.committed.clear();
    write_file(dir_ / "u.tar.zst", zstd_compress(with_type_flag(tar_bytes(entries), c.patched, c.flag)));
    auto d = inspect_update_package(dir_ / "u.tar.zst");
    // Repeats the steps of run_package, which packs the entries itself and leaves no moment to
    // patch the tar. The lambda reads *d, so it must run only when inspection succeeded.
    const auto result = !d ? d.error() : [&] {
      auto opened = open_for_extraction(*d);
      if (!opened) return opened.error();
      auto status = extract(*opened, target_);
      return status ? std::string("ok") : status.error();
    }();
    EXPECT_EQ(result, c.error) << c.patched << " " << c.flag;
  }
}

// A name whose bytes are not UTF-8 is refused before any rule reads it.
TEST_F(UpdatePackageTest, AnEntryPathThatIsNotUtf8IsRefused) {
  auto entries = package_entries(kFiles);
  // The underscore holds the place of the bad byte. The name is plain ASCII while the tar is
  // written, so it is stored in the header's name field, where it can be patched.
  const std::string name = std::string(kUpdatePackageFilesPrefix) + "bad_.bin";
  entries.push_back({name, "x"});
  // The name field starts at offset 0, so an index into the name is also the offset. Five from the
  // end of "bad_.bin" is the underscore, and 0xFF cannot occur in UTF-8.
  const auto tar = with_header_byte(tar_bytes(entries), name, name.size() - 5, 0xFF);
  write_file(dir_ / "u.tar.zst", zstd_compress(tar));
  auto d = inspect_update_package(dir_ / "u.tar.zst");
  // Inspection has to succeed, because it reads no further than the manifest; the bad name comes
  // up during extraction.
  ASSERT_TRUE(d) << d.error();
  auto opened = open_for_extraction(*d);
  ASSERT_TRUE(opened) << opened.error();
  const auto status = extract(*opened, target_);
  EXPECT_EQ(status ? "ok" : status.error(), "update package entry path is not UTF-8");
}

TEST_F(UpdatePackageTest, ManifestOfSixteenMebibytesAtMost) {
  const auto manifest = manifest_text(kFiles);
  auto entries = package_entries(kFiles);
  entries[0].data = manifest + std::string(kMaxManifestFileSize - manifest.size(), ' ');
  EXPECT_EQ(run_package(entries), "ok");
  // One byte over the limit gives the same error as a missing manifest, with no text of its own
  // for the size.
  entries[0].data += ' ';
  EXPECT_EQ(run_package(entries), "update package must start with its payload manifest");
}

TEST_F(UpdatePackageTest, ManifestChangedAfterInspection) {
  write_file(dir_ / "u.tar.zst", zstd_compress(tar_bytes(package_entries(kFiles))));
  auto d = inspect_update_package(dir_ / "u.tar.zst").value();
  // Changes one file's digest in the descriptor, so the comparison has to cover the file list and
  // not just the version.
  d.manifest.manifest.files[1].sha256 = std::string(64, '0');
  EXPECT_EQ(open_for_extraction(d).error(), "update package manifest changed after inspection");
}

TEST_F(UpdatePackageTest, FileMustStartWithTheZstdMagic) {
  // A well-formed tar with no compression around it, so its contents are not what gets it refused.
  write_file(dir_ / "x.tar", tar_bytes(package_entries(kFiles)));
  EXPECT_EQ(inspect_update_package(dir_ / "x.tar").error(), "file is not an update package");
  // Half of the four magic bytes: a file too short to hold them gives the same answer as a wrong
  // magic, not a read error.
  write_file(dir_ / "short", bytes_of("\x28\xB5"));
  EXPECT_EQ(inspect_update_package(dir_ / "short").error(), "file is not an update package");
}

}  // namespace
}  // namespace velmor::bundle
