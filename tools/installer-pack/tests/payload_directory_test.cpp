// Packing a directory and reading it back through the installer's readers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <tuple>

#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-pack/directory_target.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/payload_writers.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using bundle::testing::Bytes;
using bundle::testing::RecordingTarget;
using bundle::testing::TempDir;

// Packs a small directory tree into an installer executable and an update package, then reads both
// back with the installer's own code and compares the contents. The fixture writes the tree and
// keeps a map of what it wrote; scan() turns the tree into a file list and a manifest, the writers
// stream those through a compressor, and the inspect, open and extract calls take the result apart
// again. The other tests bring in unfit stubs, files that change during packing, names and sizes
// at the readers' limits, and directories that must not be scanned. All files live under one
// temporary directory per test.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string read_all(const fs::path& p) {
  // A file that cannot be opened reads as an empty string, so comparisons against non-empty
  // content also catch an absent file.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tar bytes inside an update package file.
std::string decompressed(const fs::path& p) {
  auto file = base::InputFile::open(p);
  // Taken before the next line moves the file into the stream.
  auto length = file->length();
  auto stream = bundle::PayloadStream::open(std::move(*file), 0, *length);
  std::string out;
  std::vector<std::uint8_t> buffer(65536);
  while (true) {
    auto n = stream->read(buffer);
    EXPECT_TRUE(n) << n.error();
    // A read of zero bytes is the end of the stream. An error ends the loop too, after the
    // expectation above has recorded it, and returns what was read so far.
    if (!n || *n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
}

// Fixture for the round trips: payload_ is the tree on disk and expected_ its contents by path. A
// test that adds a file and then calls extract_and_compare must add it to both, as add_big_file
// does.
class PackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    payload_ = dir_ / "payload";
    write_text(payload_ / "velmor.exe", "MZ the client");
    // Converted from UTF-8 explicitly, since on Windows a path built from a narrow string is read
    // in the system's code page, which would give the file another name.
    write_text(payload_ / fs::path(base::utf8_to_os("资源/图像/标志.png")), "png bytes");
    write_text(payload_ / "empty.dat", "");
    write_text(payload_ / "a" / "b" / "c" / "deep.txt", "deep");
    // 154 bytes, too long for the 100-byte name field of a tar header, so the name has to travel
    // by the format's extension for long names.
    write_text(payload_ / (std::string(150, 'n') + ".txt"), "a name over a hundred bytes");
    // Keys are the paths as the manifest spells them: relative, in UTF-8, with forward slashes on
    // every system.
    expected_ = {{"velmor.exe", "MZ the client"},
                 {"资源/图像/标志.png", "png bytes"},
                 {"empty.dat", ""},
                 {"a/b/c/deep.txt", "deep"},
                 {std::string(150, 'n') + ".txt", "a name over a hundred bytes"}};
  }

  // 100 MB of incompressible bytes, for the tests that stream a large file.
  void add_big_file() {
    // The size is a multiple of 8, so the loop's last 8-byte copy ends exactly at the end of the
    // string.
    std::string big(100 * 1024 * 1024, '\0');
    // A fixed seed gives the same bytes on each run.
    std::mt19937_64 random(42);
    for (std::size_t i = 0; i < big.size(); i += 8) {
      const auto v = random();
      std::memcpy(big.data() + i, &v, 8);
    }
    write_text(payload_ / "big.bin", big);
    expected_["big.bin"] = std::move(big);
  }

  // Reads the tree as it is at the moment of the call, so tests finish arranging the files first.
  // Only the version is set; the other manifest fields keep their defaults, such as the product id
  // velmor.
  std::pair<std::vector<SourceFile>, bundle::ValidatedManifest> scan() {
    auto files = scan_payload_directory(payload_, ".velmor-install-receipt.json");
    EXPECT_TRUE(files) << files.error();
    ManifestFields fields;
    fields.version = "6.0.2";
    auto manifest = build_manifest(*files, fields);
    EXPECT_TRUE(manifest) << manifest.error();
    return {std::move(*files), std::move(*manifest)};
  }

  // Writes a fresh executable on each call, outside the payload directory so that a scan does not
  // pick it up. Repeated calls overwrite the same path.
  fs::path stub() {
    bundle::testing::write_file(dir_ / "Setup.exe", bundle::testing::make_pe());
    return dir_ / "Setup.exe";
  }

  // A fatal assertion here leaves only this helper; the calling test is marked as failed but goes
  // on with its next line.
  void extract_and_compare(const bundle::PayloadDescriptor& d) {
    auto opened = bundle::open_for_extraction(d);
    ASSERT_TRUE(opened) << opened.error();
    RecordingTarget target;
    auto status = bundle::extract(*opened, target);
    ASSERT_TRUE(status) << status.error();
    // Has to come before the loop: looking up an absent path with [] adds an entry, which would
    // hide a file that was not extracted from the count.
    EXPECT_EQ(target.committed.size(), expected_.size());
    for (const auto& [path, content] : expected_) {
      // Compared inside EXPECT_TRUE so that a mismatch prints the path and not the two contents,
      // one of which can be 100 MB.
      EXPECT_TRUE(target.committed[path] == content) << path;
    }
  }

  TempDir dir_;
  fs::path payload_;
  std::map<std::string, std::string> expected_;
};

TEST_F(PackTest, FullInstallerRoundTrip) {
  add_big_file();
  auto [files, manifest] = scan();
  // The five files of SetUp and big.bin.
  EXPECT_EQ(manifest.manifest.files.size(), 6u);
  // Long-distance matching included: the worker count changes nothing.
  for (const auto& [out, threads] : {std::pair("one.exe", 1), std::pair("two.exe", 2)}) {
    // Only the second option, the worker count, differs between the two runs. Both pack the same
    // scan, so any difference in the output would come from the threading.
    auto status = write_bundle(stub(), dir_ / out, {3, threads, 20},
                               [&](ZstdWriter& z) { return write_payload_archive(files, manifest, std::nullopt, z); });
    ASSERT_TRUE(status) << status.error();
  }
  EXPECT_EQ(read_all(dir_ / "one.exe"), read_all(dir_ / "two.exe"));  // same input, same bytes
  EXPECT_EQ(fs::file_size(dir_ / "one.exe") % 8, 0u);                 // signing adds no padding before its table
  auto d = bundle::inspect_bundle_payload(dir_ / "one.exe");
  // Inspection has three outcomes: an error, success with no bundle in the file, and a descriptor.
  // Both layers are checked before the descriptor is used.
  ASSERT_TRUE(d && *d) << (d ? "no bundle" : d.error());
  // The sizes of big.bin, velmor.exe, the picture, deep.txt and the long-named file; empty.dat
  // adds nothing. Together 104857600 + 53 = 104857653 bytes.
  EXPECT_EQ((*d)->manifest.total_size, 100u * 1024 * 1024 + 13 + 9 + 4 + 27);
  extract_and_compare(**d);
  auto file = base::InputFile::open(dir_ / "one.exe");
  auto location = bundle::read_bundle_footer(*file);
  // Checked on its own, from the location the footer gives, in addition to the extraction above.
  EXPECT_TRUE(bundle::verify_bundle_digest(*file, **location));
}

TEST_F(PackTest, UpdatePackageRoundTripIntoADirectory) {
  add_big_file();
  auto [files, manifest] = scan();
  auto status = write_compressed_file(dir_ / "u.tar.zst", {3, 1},
                                      [&](ZstdWriter& z) { return write_update_package(files, manifest, z); });
  ASSERT_TRUE(status) << status.error();
  auto d = bundle::inspect_update_package(dir_ / "u.tar.zst");
  ASSERT_TRUE(d) << d.error();
  extract_and_compare(*d);

  // Opens the package a second time from the same descriptor, this time to write real files
  // through DirectoryTarget, the first extraction having gone to a recording target.
  auto opened = bundle::open_for_extraction(*d);
  DirectoryTarget target(dir_ / "out");
  ASSERT_TRUE(bundle::extract(*opened, target));
  for (const auto& [path, content] : expected_) {
    // Manifest paths are UTF-8 and must be converted back to the system's form to find the
    // extracted file, or the picture's name would not match on Windows.
    EXPECT_TRUE(read_all(dir_ / "out" / fs::path(base::utf8_to_os(path))) == content) << path;
  }
}

TEST_F(PackTest, Version2CarriesOnlyTheChosenFiles) {
  auto [files, manifest] = scan();
  auto status = write_bundle(stub(), dir_ / "v2.exe", {3, 1}, [&](ZstdWriter& z) {
    // Passing a set of names, where the other tests pass nullopt, selects the archive that carries
    // part of the payload. The manifest given with it still lists all five files.
    return write_payload_archive(files, manifest, std::set<std::string>{"velmor.exe", "empty.dat"}, z);
  });
  ASSERT_TRUE(status) << status.error();
  auto d = bundle::inspect_bundle_payload(dir_ / "v2.exe").value().value();
  auto opened = bundle::open_for_extraction(d);
  RecordingTarget target;
  ASSERT_TRUE(bundle::extract(*opened, target));
  // Two of the five files arrive, one of them empty: a file without data still has to be carried
  // and committed.
  EXPECT_EQ(target.committed.size(), 2u);

  // The unknown name is refused inside the callback, while write_bundle is at work on its output,
  // so both the final name and the .partial name have to be gone afterwards.
  auto missing = write_bundle(stub(), dir_ / "bad.exe", {3, 1}, [&](ZstdWriter& z) {
    return write_payload_archive(files, manifest, std::set<std::string>{"nope.exe"}, z);
  });
  EXPECT_EQ(missing.error(), "not a payload file: nope.exe");
  EXPECT_FALSE(fs::exists(dir_ / "bad.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "bad.exe.partial"));
}

TEST_F(PackTest, RefusesStubsThatAreSignedAlreadyPackedOrTrailing) {
  auto [files, manifest] = scan();
  const auto pack_into = [&](const fs::path& s, const fs::path& out) {
    return write_bundle(s, out, {3, 1},
                        [&](ZstdWriter& z) { return write_payload_archive(files, manifest, std::nullopt, z); });
  };
  // The first packing must succeed, because its output is the stub of the next one: an executable
  // that already carries a bundle.
  ASSERT_TRUE(pack_into(stub(), dir_ / "full.exe"));
  EXPECT_EQ(pack_into(dir_ / "full.exe", dir_ / "twice.exe").error(),
            "stub " + base::os_to_utf8_lossy((dir_ / "full.exe").native()) + " already carries a payload bundle");

  Bytes signed_stub = bundle::testing::make_pe();
  // Grows the image by a filler that serves as the certificate table: offset 0x400 plus size 0x100
  // ends at 0x500, the exact end of the file. The stub therefore has no stray bytes and is refused
  // for being signed.
  signed_stub.resize(0x500, 0xCC);
  bundle::testing::set_certificate_table(signed_stub, 0x400, 0x100);
  bundle::testing::write_file(dir_ / "signed.exe", signed_stub);
  EXPECT_NE(pack_into(dir_ / "signed.exe", dir_ / "x.exe").error().find("is signed"), std::string::npos);
  Bytes trailing_stub = bundle::testing::make_pe();
  // A single byte past the image is enough, even a zero one.
  trailing_stub.push_back(0);
  bundle::testing::write_file(dir_ / "trailing.exe", trailing_stub);
  EXPECT_EQ(pack_into(dir_ / "trailing.exe", dir_ / "x.exe").error(),
            "stub " + base::os_to_utf8_lossy((dir_ / "trailing.exe").native()) + " has bytes after its image");
  // The signed and the trailing stub were both given this output path, so one check covers the
  // two.
  EXPECT_FALSE(fs::exists(dir_ / "x.exe"));
  // Long enough that it is turned down for not being an executable, and not for ending too early.
  bundle::testing::write_file(dir_ / "text.exe",
                              bundle::testing::bytes_of("not a program at all, but long enough to read"));
  EXPECT_NE(pack_into(dir_ / "text.exe", dir_ / "x.exe").error().find("installer executable"), std::string::npos);
}

// The manifest goes out before the file data, with the digests of the
// hashing read: a file that differs when it is copied must stop the packing
// instead of yielding an installer that fails its own digest check.
TEST_F(PackTest, AFileThatChangesWhileItIsPackedStopsThePacking) {
  const auto out = dir_ / "out.bin";
  // Returns the change without making it, with its own copy of the text, so the table can be built
  // first and the change applied at the right moment of a run.
  const auto change_client = [&](std::string text) {
    return [this, text] { write_text(payload_ / "velmor.exe", text); };
  };
  struct Change {
    const char* name;
    std::function<void()> apply;
    std::string file;
    bool while_copied;  // else between the hashing read and the copy
  };
  // The first change keeps the length at 13 bytes, so comparing sizes cannot reveal it and the
  // digest has to. The next two change the length in either direction.
  const Change changes[] = {
      {"same size, other bytes", change_client("MZ the CLIENT"), "velmor.exe", false},
      {"grown", change_client("MZ the client, grown"), "velmor.exe", false},
      {"shrunk", change_client("MZ"), "velmor.exe", false},
      // Past the first 1 MiB piece, which is already written by then.
      {"changed after its first piece was written",
       [&] {
         // Opened for reading and writing, which keeps the existing contents. Seven bytes are
         // replaced at 2 MiB in a file of 3 MiB, so the size stays the same.
         std::fstream f(payload_ / "mid.bin", std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(2 << 20);
         f << "changed";
       },
       "mid.bin", true},
  };
  using Write = std::function<base::Status(const std::vector<SourceFile>&, const bundle::ValidatedManifest&,
                                           const PackProgress&)>;
  // The three ways payload files get copied, wrapped in one signature so that all the changes are
  // tried on each of them.
  const std::pair<const char*, Write> writers[] = {
      {"version 1 archive",
       [&](const auto& files, const auto& manifest, const auto& progress) {
         return write_bundle(stub(), out, {3, 1}, [&](ZstdWriter& z) {
           return write_payload_archive(files, manifest, std::nullopt, z, progress);
         });
       }},
      {"version 2 archive",
       [&](const auto& files, const auto& manifest, const auto& progress) {
         return write_bundle(stub(), out, {3, 1}, [&](ZstdWriter& z) {
           // Both files that the changes touch have to be among the chosen ones; one left out
           // would not be copied, and its change would go unnoticed.
           return write_payload_archive(files, manifest, std::set<std::string>{"velmor.exe", "mid.bin"}, z, progress);
         });
       }},
      {"update package",
       [&](const auto& files, const auto& manifest, const auto& progress) {
         return write_compressed_file(
             out, {3, 1}, [&](ZstdWriter& z) { return write_update_package(files, manifest, z, progress); });
       }},
  };
  for (const auto& [writer, write] : writers) {
    for (const auto& change : changes) {
      // Twelve runs share these paths. The output is removed and both files are rewritten so that
      // no run sees the change made by the one before.
      fs::remove(out);
      write_text(payload_ / "velmor.exe", "MZ the client");
      write_text(payload_ / "mid.bin", std::string(3 << 20, 'm'));
      // The digests are taken here, after the files are restored and before any change, so the
      // manifest describes the old contents.
      auto [files, manifest] = scan();
      if (!change.while_copied) change.apply();
      bool applied = false;
      const PackProgress progress = [&](std::uint64_t done, std::uint64_t) {
        // The other files add up to a few dozen bytes, so a count of 1 MiB can only be reached
        // inside mid.bin. The change then lands at 2 MiB, in a part still to be copied, and the
        // flag keeps it from being made twice.
        if (change.while_copied && !applied && done >= (1u << 20)) {
          change.apply();
          applied = true;
        }
      };
      const auto status = write(files, manifest, progress);
      // An unexpected success turns into the text "packed", so the failure message shows what
      // happened instead of reading an error that is not there.
      EXPECT_EQ(status ? "packed" : status.error(), "payload file changed while it was packed: " + change.file)
          << writer << ", " << change.name;
      EXPECT_FALSE(fs::exists(out)) << writer << ", " << change.name;
      EXPECT_FALSE(fs::exists(out.string() + ".partial")) << writer << ", " << change.name;
    }
  }
}

// `n` bytes of names no longer than a file system holds, joined by slashes.
std::string names(std::size_t n) {
  const std::string chunk = std::string(200, 'x') + "/";
  std::string out;
  // A chunk is 201 bytes. For n = 500, two chunks make 402 and 98 letters follow. For n = 402 the
  // division is exact, so one chunk is held back and 201 letters follow; otherwise the name would
  // end in a slash, with an empty last part. n must be at least 1, as 0 would make the subtraction
  // wrap around.
  for (std::size_t i = 0; i < n / chunk.size() - (n % chunk.size() == 0 ? 1 : 0); ++i) out += chunk;
  return out + std::string(n - out.size(), 'x');
}

// Each limit of the installer's readers, met exactly and exceeded by one.
// What is accepted is packed into both containers and read back, so the
// packer and the readers agree on every boundary.
TEST_F(PackTest, RefusesWhatTheInstallersReadersWouldRefuse) {
  // One empty file stands behind all the paths, since only the number and length of the names
  // matter here.
  write_text(dir_ / "empty", "");
  ManifestFields fields;
  fields.version = "6.0.2";
  const auto sources = [&](const std::vector<std::string>& paths) {
    std::vector<SourceFile> files;
    for (const auto& p : paths) files.push_back({p, dir_ / "empty", 0});
    return files;
  };
  const auto manifest_size = [&](const std::vector<std::string>& paths) {
    bundle::PayloadManifest m{
        1, fields.product_id, fields.version, "x64", fields.entry_executable, fields.receipt_file_name, {}};
    // A digest of 64 zeros takes as much room as a real one in hex, and the size is 0 as in
    // sources(), so the length equals that of the manifest built later.
    for (const auto& p : paths) m.files.push_back({p, 0, std::string(64, '0')});
    return serialize_manifest(m).size();
  };
  // Paths whose manifest is exactly `size` bytes; each entry adds its path's
  // length and a fixed overhead.
  const auto paths_for_manifest_of = [&](std::size_t size) {
    std::vector<std::string> paths = {"velmor.exe"};
    const auto one = manifest_size(paths);
    // What an entry costs beyond its path: the growth from adding a second entry, less the one
    // byte of its path "p".
    const auto overhead = manifest_size({"velmor.exe", "p"}) - one - 1;
    std::size_t total = one;
    // Stops within 25000 bytes of the target. A step adds a little over 20000, so the rest is
    // large enough for one more entry and its path stays below the limit of 32768 bytes.
    while (total + 25000 < size) {
      paths.push_back("f" + std::to_string(paths.size()) + "/" + names(20000));
      total += overhead + paths.back().size();
    }
    // The 5 is the length of "last/". If 10000 bytes are left and the overhead were 150,
    // names(9845) gives a path of 9850 bytes, and 9850 + 150 fills the gap exactly.
    paths.push_back("last/" + names(size - total - overhead - 5));
    return paths;
  };
  std::vector<std::string> too_many = {"velmor.exe"};
  // With velmor.exe already in the list, this makes one file more than the limit.
  for (std::size_t i = 1; i <= bundle::kMaxPayloadFiles; ++i) too_many.push_back(std::to_string(i));

  // The last member is the result expected from build_manifest. "p/" plus 32766 bytes is exactly
  // 32768; the error for the longer path quotes its first 60 bytes, "p/" and 58 more, then its
  // full length.
  const std::tuple<const char*, std::vector<std::string>, std::string> cases[] = {
      {"manifest of 16 MiB", paths_for_manifest_of(16777216), "ok"},
      {"manifest one byte over", paths_for_manifest_of(16777217),
       "payload manifest would be 16777217 bytes, over the 16777216 an installer reads"},
      {"path of 32768 bytes", {"velmor.exe", "p/" + names(32766)}, "ok"},
      {"path one byte over",
       {"velmor.exe", "p/" + names(32767)},
       "payload path is longer than the 32768 bytes an installer reads: p/" + names(32767).substr(0, 58) +
           "... (32769 bytes)"},
      {"unsafe path", {"velmor.exe", "a/../b"}, "payload path is unsafe: a/../b"},
      {"too many files", too_many, "payload contains too many files"},
  };
  // Packs into both containers and extracts again: "ok" or the first error.
  const auto round_trip = [&](const std::vector<SourceFile>& files,
                              const bundle::ValidatedManifest& manifest) -> std::string {
    auto bundled = write_bundle(stub(), dir_ / "full.exe", {3, 1},
                                [&](ZstdWriter& z) { return write_payload_archive(files, manifest, std::nullopt, z); });
    if (!bundled) return bundled.error();
    auto packaged = write_compressed_file(dir_ / "u.tar.zst", {3, 1},
                                          [&](ZstdWriter& z) { return write_update_package(files, manifest, z); });
    if (!packaged) return packaged.error();
    auto full = bundle::inspect_bundle_payload(dir_ / "full.exe");
    if (!full || !*full) return full ? "no bundle" : full.error();
    auto package = bundle::inspect_update_package(dir_ / "u.tar.zst");
    if (!package) return package.error();
    // Both descriptors go through the same steps, so a limit that only one container's reader
    // enforced would show up here.
    for (const auto* d : {&**full, &*package}) {
      auto opened = bundle::open_for_extraction(*d);
      if (!opened) return opened.error();
      RecordingTarget target;
      if (auto status = bundle::extract(*opened, target); !status) return status.error();
      if (target.committed.size() != files.size()) return "files left out";
    }
    return "ok";
  };
  // Proves the size arithmetic above: if the list came out shorter than 16 MiB, the case would
  // pass without touching the boundary.
  ASSERT_EQ(manifest_size(std::get<1>(cases[0])), 16777216u);
  for (const auto& [name, paths, expected] : cases) {
    const auto files = sources(paths);
    auto manifest = build_manifest(files, fields);
    EXPECT_EQ(manifest ? "ok" : manifest.error(), expected) << name;
    if (manifest) {
      // Reached only by the accepted cases, which must then be readable as well.
      EXPECT_EQ(round_trip(files, *manifest), "ok") << name;
    }
  }
}

// Names reach libarchive as wide strings on Windows and as UTF-8 bytes
// elsewhere; the update package must not depend on it. The digest is that of
// the Linux build's tar bytes for the fixture payload.
TEST_F(PackTest, UpdatePackageHasTheSameBytesOnEverySystem) {
  auto [files, manifest] = scan();
  auto status = write_compressed_file(dir_ / "u.tar.zst", {3, 1},
                                      [&](ZstdWriter& z) { return write_update_package(files, manifest, z); });
  ASSERT_TRUE(status) << status.error();
  // Compared after decompression, so the digest below pins the tar bytes and does not depend on
  // how zstd compressed them.
  const auto tar = decompressed(dir_ / "u.tar.zst");
  EXPECT_NE(tar.find("path=__installer/files/资源/图像/标志.png\n"), std::string::npos);
  // libarchive adds this record when it cannot express a name as UTF-8 and stores it as raw bytes,
  // which would make the package differ between systems.
  EXPECT_EQ(tar.find("hdrcharset"), std::string::npos);
  // Changes with the names and contents SetUp writes, so an edit to the fixture payload needs a
  // new digest here.
  EXPECT_EQ(base::to_hex(base::sha256(tar)), "7e7bf852aa63dba58d65fd47d0dbb0bfcc9c60019a1c5741ce31c57887677254");
}

// Flattens the result to one string, so a test can compare success and a particular refusal in the
// same way.
std::string scan_error(const fs::path& root, std::string_view receipt) {
  auto r = scan_payload_directory(root, receipt);
  return r ? "ok" : r.error();
}

TEST_F(PackTest, ScanRefusesWhatCannotBeInstalled) {
  // Spelled with other capitals than the receipt name passed in: on Windows both name the same
  // file, so the match has to ignore case.
  write_text(payload_ / ".Velmor-Install-Receipt.json", "{}");
  EXPECT_EQ(scan_error(payload_, ".velmor-install-receipt.json"),
            "payload directory contains the install receipt: .Velmor-Install-Receipt.json");
  fs::remove(payload_ / ".Velmor-Install-Receipt.json");
  // With that file gone the same tree is accepted, which shows that it was the only cause.
  EXPECT_EQ(scan_error(payload_, ".velmor-install-receipt.json"), "ok");
#ifndef _WIN32
  // Windows cannot even create such names; elsewhere they must be refused.
  write_text(payload_ / "aux.txt", "");
  // AUX is a reserved device name on Windows, with or without an extension.
  EXPECT_EQ(scan_error(payload_, "r.json"), "payload path is unsafe: aux.txt");
  // Removed so that the next refusal can only come from the link.
  fs::remove(payload_ / "aux.txt");
  // The link points to a regular file inside the payload, and is refused all the same.
  fs::create_symlink(payload_ / "velmor.exe", payload_ / "link.exe");
  EXPECT_EQ(scan_error(payload_, "r.json"), "payload directory contains a link: link.exe");
#endif
  // Only the failure is checked, not its wording.
  EXPECT_NE(scan_error(dir_ / "absent", "r.json"), "ok");
}

TEST_F(PackTest, ManifestIsWrittenInItsDocumentedForm) {
  auto [files, manifest] = scan();
  const auto text = serialize_manifest(manifest.manifest);
  // Fixes the order of the first keys and the two-space indent, which parsing the text again would
  // not notice.
  EXPECT_TRUE(text.starts_with("{\n  \"schemaVersion\": 1,\n  \"productId\": \"velmor\",")) << text.substr(0, 80);
  auto again = bundle::parse_manifest(text);
  ASSERT_TRUE(again) << again.error();
  // Parsing back must give the same sum of file sizes, 53 bytes for the payload of SetUp.
  EXPECT_EQ(again->total_size, manifest.total_size);
}

}  // namespace
}  // namespace velmor::pack
