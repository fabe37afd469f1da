/*
 * Drives the reading of a bundled payload from raw bytes to extracted files: tests build an
 * archive from a manifest and its files, compress it, place it behind an executable and check what
 * reached the target or which error text came back. Inspection reads as far as the manifest and
 * yields a descriptor, open_for_extraction reads the manifest again against that descriptor, and
 * extraction then offers the files to target_. One test drives PayloadStream directly, below the
 * archive format. target_ belongs to the fixture, so a test that runs more than once clears the
 * lists it counts.
 */
#include "installer-bundle/payload.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "installer-base/input_file.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload_stream.hpp"
#include "installer-bundle/tar_entry_names.hpp"
#include "payload_fixture.hpp"

namespace velmor::bundle {
namespace {

using namespace testing;

TEST_F(PayloadTest, ExtractsAVersion1ArchiveInAnyEntryOrder) {
  auto entries = archive_entries(kFiles, manifest_text(kFiles));
  // Index 0 is the manifest and has to stay first, so the swap moves files alone: empty.txt now
  // leads them and velmor.exe comes last.
  std::swap(entries[1], entries[3]);
  target_.unchanged = {"empty.txt"};
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "ok");
  EXPECT_EQ(target_.committed.size(), 2u);
  EXPECT_EQ(target_.committed["bin/数据.dll"], kFiles[1].second);
  EXPECT_EQ(target_.committed["velmor.exe"], kFiles[0].second);
  EXPECT_EQ(target_.prepared.size(), 3u);  // the unchanged file was still offered and read
  // Ends the test when reports are lacking, because front() and back() on an empty vector are
  // undefined.
  ASSERT_GE(progress_.size(), 3u);
  EXPECT_EQ(progress_.front(), 0u);
  EXPECT_EQ(progress_.back(), 3u * 1048576 + 17 + 9);
}

TEST_F(PayloadTest, Version2WritesOnlyWhatItCarries) {
  auto entries = archive_entries(kFiles, manifest_text(kFiles));
  entries.pop_back();  // empty.txt left out
  // Version 1 must carry the whole manifest: the manifest entry and two files are one entry short
  // of the four it calls for. The same entries pass under version 2 below.
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "installer payload archive file count does not match its manifest");
  EXPECT_EQ(run(archive(kArchiveMagicV2, entries)), "ok");
  EXPECT_FALSE(target_.committed.contains("empty.txt"));
  EXPECT_EQ(progress_.back(), 3u * 1048576 + 17 + 9);  // the final report counts the files left out
  // Version 2 has a lower bound as well: a manifest entry with no file behind it is refused.
  EXPECT_EQ(run(archive(kArchiveMagicV2, {entries[0]})),
            "installer payload archive file count does not match its manifest");
}

TEST_F(PayloadTest, InspectionStopsAtTheManifest) {
  const auto manifest = manifest_text(kFiles);
  // Everything after the manifest is garbage: inspection must not notice.
  Bytes decoded = archive_bytes(kArchiveMagicV1, 4, {{std::string(kManifestEntryName), manifest, {}}});
  // The header still announces 4 entries, so a reader that went on past the manifest would take
  // these bytes for the next entry and fail.
  decoded.resize(decoded.size() + 100, 0xEE);
  auto d = inspect_bundle_payload(bundle(decoded));
  ASSERT_TRUE(d && *d) << (d ? "none" : d.error());
  EXPECT_EQ((*d)->kind, ContainerKind::InstallerArchive);
  EXPECT_EQ((*d)->manifest.manifest.files.size(), 3u);
  EXPECT_EQ((*d)->offset, 0x400u);
  // The result has two levels: a file that cannot be opened is an error, while a readable
  // executable without a payload, as below, is a success holding an empty optional.
  EXPECT_FALSE(inspect_bundle_payload(dir_ / "absent.exe"));
  write_file(dir_ / "plain.exe", make_pe());
  EXPECT_FALSE(inspect_bundle_payload(dir_ / "plain.exe").value());
}

// Each row makes one broken archive and names the error the two passes report.
TEST_F(PayloadTest, ArchiveErrors) {
  const auto manifest = manifest_text(kFiles);
  const auto good = archive_entries(kFiles, manifest);
  // Changes a copy, so `good` stays intact and no row inherits the damage of another.
  const auto with = [&](auto change) {
    auto e = good;
    change(e);
    return e;
  };
  // Spaces after the JSON text leave it valid, so size is all that can be wrong with it. This one
  // is exactly at the limit; the row that uses it adds one more space to go over.
  const std::string big_manifest = manifest + std::string(kMaxManifestFileSize - manifest.size(), ' ');
  struct Case {
    std::string_view magic;
    std::vector<Entry> entries;
    // When set, goes into the archive header in place of the real entry count.
    std::optional<std::uint32_t> count;
    std::string error;
  } cases[] = {
      {kArchiveMagicV1, good, 0u, "installer payload archive file count is invalid"},
      {kArchiveMagicV1, good, 100002u, "installer payload archive file count is invalid"},
      {kArchiveMagicV1, with([](auto& e) { e[0].path = ""; }), {}, "installer payload archive path length is invalid"},
      {kArchiveMagicV1,
       with([](auto& e) { e[0].path = std::string(32769, 'a'); }),
       {},
       "installer payload archive path length is invalid"},
      {kArchiveMagicV1,
       with([](auto& e) {
         // The longest path a header holds, in names a file system holds.
         e[0].path.clear();
         while (e[0].path.size() < 32768) e[0].path += std::string(127, 'a') + "/";
         // Each round adds 128 bytes, so 256 rounds give exactly 32768, ending in a slash.
         // Replacing that slash keeps the length and leaves a file name at the end. The path then
         // passes the length rule, which 32769 fails, and is refused for not being the manifest's
         // name.
         e[0].path.back() = 'a';
       }),
       {},
       "installer payload archive manifest entry is invalid"},
      {kArchiveMagicV1,
       with([](auto& e) { e[0].path = "a\xE4\xB8"; }),
       {},
       "incomplete utf-8 byte sequence from index 1"},
      {kArchiveMagicV1, with([](auto& e) { e[0].path = "../m.json"; }), {}, "payload path is unsafe: ../m.json"},
      {kArchiveMagicV1,
       with([](auto& e) { std::swap(e[0], e[1]); }),
       {},
       "installer payload archive manifest entry is invalid"},
      {kArchiveMagicV1,
       with([&](auto& e) { e[0].data = big_manifest + " "; }),
       {},
       "installer payload archive manifest entry is invalid"},
      {kArchiveMagicV1,
       with([](auto& e) {
         // Names match without regard to case, so this entry, still holding the right bytes, uses
         // up velmor.exe. The next entry then asks for a file already taken and is the one
         // reported.
         e[1].path = "VELMOR.EXE";
         e[2].path = "velmor.exe";
       }),
       {},
       "installer payload archive entry is unexpected: velmor.exe"},
      {kArchiveMagicV2,
       with([](auto& e) { e[3] = e[1]; }),
       {},
       "installer payload archive entry is unexpected: velmor.exe"},
      {kArchiveMagicV1,
       with([](auto& e) { e[1].path = "other.exe"; }),
       {},
       "installer payload archive entry is unexpected: other.exe"},
      {kArchiveMagicV1,
       with([](auto& e) { e[1].data = "MZ clienT"; }),
       {},
       "installer payload hash mismatch: velmor.exe"},
      {kArchiveMagicV1,
       with([](auto& e) { e[1].data = "MZ client!"; }),
       {},
       "installer payload size mismatch: velmor.exe"},
      {kArchiveMagicV1,
       with([](auto& e) {
         // Declares one byte where none follows. The expected error is a size mismatch and not a
         // truncated entry, so the declared size must be compared with the manifest before any
         // data is read.
         e[3].declared_size = 1;
         e[3].path = "empty.txt";
       }),
       {},
       "installer payload size mismatch: empty.txt"},
      {kArchiveMagicV1, with([](auto& e) { e[3].data = "x"; }), {}, "installer payload size mismatch: empty.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(archive(c.magic, c.entries, c.count)), c.error) << c.error;
}

TEST_F(PayloadTest, ManifestOfExactlySixteenMebibytesIsRead) {
  const auto manifest = manifest_text(kFiles);
  // Padded to exactly the limit, the largest manifest accepted; ArchiveErrors covers one byte
  // more.
  auto entries = archive_entries(kFiles, manifest + std::string(kMaxManifestFileSize - manifest.size(), ' '));
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "ok");
}

TEST_F(PayloadTest, TruncationTrailingDataAndCaseOfNames) {
  const std::vector<File> files = {{"app.exe", "0123456789"}};
  const auto manifest = manifest_text(files, "app.exe");
  std::vector<Entry> entries = {{std::string(kManifestEntryName), manifest, {}}, {"App.EXE", "0123456789", {}}};
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "ok");  // path keys match across case
  // The target is given the manifest's spelling, not the archive's App.EXE.
  EXPECT_EQ(target_.committed.begin()->first, "app.exe");

  entries[1].data = "0123456789X";
  // The reader takes the 10 declared bytes, which match the manifest, and the X is left over after
  // the last entry.
  entries[1].declared_size = 10;
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "installer payload archive has trailing data");

  // declared_size is still 10 from the step above, so the stream ends one byte early. This error
  // uses the archive's spelling of the name.
  entries[1].data = "012345678";
  EXPECT_EQ(run(archive(kArchiveMagicV1, entries)), "installer payload entry is truncated: App.EXE");

  Bytes decoded = archive_bytes(kArchiveMagicV1, 2,
                                {{std::string(kManifestEntryName), manifest, {}}, {"App.EXE", "0123456789", {}}});
  Bytes compressed = zstd_compress(decoded);
  // Cuts the compressed stream, not the archive inside it, so the failure is the decoder's own and
  // carries its text.
  compressed.resize(compressed.size() - 3);
  write_file(dir_ / "cut.exe", make_bundle(make_pe(), compressed));
  EXPECT_EQ(run(dir_ / "cut.exe"), "incomplete frame");
}

// The decoder's memory is its window: a frame asking for more than the
// installer allows is refused at its header, before any entry is offered.
TEST_F(PayloadTest, AFrameWiderThanTheWindowLimitIsRefused) {
  const auto decoded = archive_bytes(kArchiveMagicV1, 4, archive_entries(kFiles, manifest_text(kFiles)));
  for (const int window_log : {kMaxWindowLog, kMaxWindowLog + 1}) {
    const auto frame = zstd_compress_windowed(decoded, window_log);
    ZSTD_frameHeader header{};
    // Reads the frame header back (0 means it was decoded in full) to prove that the frame really
    // asks for this window; otherwise the refusal below could pass or fail for another reason.
    ASSERT_EQ(ZSTD_getFrameHeader(&header, frame.data(), frame.size()), 0u);
    ASSERT_EQ(header.windowSize, 1ull << window_log);
    write_file(dir_ / "w.exe", make_bundle(make_pe(), frame));
    // The first round leaves three names here, which would hide that the refused frame offers
    // none.
    target_.prepared.clear();
    EXPECT_EQ(run(dir_ / "w.exe"), window_log <= kMaxWindowLog ? "ok" : window_too_large_text()) << window_log;
    EXPECT_EQ(target_.prepared.size(), window_log <= kMaxWindowLog ? 3u : 0u);
  }
  // The loop compares with this same function, so the wording itself has to be pinned here.
  EXPECT_EQ(window_too_large_text(), "installer payload needs a decoding window of more than 128 MiB");
}

// The extraction pass re-reads the manifest and refuses one that changed.
// Decoded ahead on a thread or as it is read, a stream gives the same bytes
// in reads of any size, and the same failure only after every byte decoded
// before it: whole, cut inside its last frame, and with garbage after a frame.
TEST_F(PayloadTest, DecodingAheadChangesNoByteAndNoFailure) {
  Bytes decoded(5 * 1048576 + 12345);
  std::uint32_t x = 1;
  // Keeps the top five bits of a fixed generator, so values run from 0 to 31 (the first is 8) and
  // are the same on every run. Such data compresses poorly, which keeps the stream long enough to
  // be cut near its end.
  for (auto& b : decoded) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 27);
  const auto whole = zstd_compress(decoded);
  Bytes second = zstd_compress(Bytes(3 * 1048576, 's'));
  Bytes garbage = whole;
  // Begins like another zstd frame and then breaks off, so the decoder has delivered the whole
  // first frame before it fails.
  garbage.insert(garbage.end(), {0x28, 0xB5, 0x2F, 0xFD, 0xFF, 0xFF, 0xFF});
  Bytes two = whole;
  two.insert(two.end(), second.begin(), second.end());
  const std::pair<const char*, Bytes> streams[] = {
      {"whole", whole}, {"two frames", two}, {"cut", Bytes(whole.begin(), whole.end() - 1000)}, {"garbage", garbage}};
  for (const auto& [name, compressed] : streams) {
    write_file(dir_ / "s.zst", compressed);
    std::pair<Bytes, std::string> results[2];
    // The flag doubles as the index: results[0] is decoded as it is read, results[1] ahead.
    for (const bool ahead : {false, true}) {
      auto file = base::InputFile::open(dir_ / "s.zst");
      ASSERT_TRUE(file) << file.error();
      auto stream = PayloadStream::open(std::move(*file), 0, compressed.size());
      ASSERT_TRUE(stream) << stream.error();
      if (ahead) stream->decode_ahead();
      auto& [bytes, end] = results[ahead];
      // Sizes run 1, 8, 57, 400, 2801 and so on, wrapping below 3000002, so reads fall both within
      // and across the decoder's output. The + 1 keeps the size above zero, so a read of 0 bytes
      // can mean nothing but the end.
      for (std::size_t want = 1;; want = want * 7 % 3000001 + 1) {
        std::vector<std::uint8_t> out(want);
        auto n = stream->read(out);
        if (!n) {
          end = n.error();
          break;
        }
        if (*n == 0) {
          end = "end";
          break;
        }
        // A read may return less than was asked for, so the rest of the buffer must not be
        // appended.
        bytes.insert(bytes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*n));
      }
    }
    EXPECT_EQ(results[1].second, results[0].second) << name;
    const std::string_view kind(name);
    EXPECT_EQ(results[0].second == "end", kind == "whole" || kind == "two frames") << name << ": " << results[0].second;
    if (kind == "cut") {
      EXPECT_EQ(results[0].second, "incomplete frame");
    }
    EXPECT_TRUE(results[1].first == results[0].first) << name;
    // A cut stream must still deliver at least 4 MiB of its 5 MiB and 12345 bytes before failing;
    // the others owe all of the first frame.
    EXPECT_GE(results[0].first.size(), std::string_view(name) == "cut" ? 4 * 1048576u : decoded.size()) << name;
  }
}

TEST_F(PayloadTest, ManifestChangedAfterInspection) {
  const auto path = archive(kArchiveMagicV1, archive_entries(kFiles, manifest_text(kFiles)));
  auto d = inspect_bundle_payload(path).value().value();
  // Altering the descriptor instead of the file has the same effect as a file swapped between the
  // two passes: the manifest read again no longer equals the one inspected.
  d.manifest.manifest.version = "6.0.3";
  EXPECT_EQ(open_for_extraction(d).error(), "installer payload archive manifest changed after inspection");
}

TEST_F(PayloadTest, MagicOtherThanVersionOneOrTwoIsReadAsTar) {
  auto entries = archive_entries(kFiles, manifest_text(kFiles));
  const auto error = run(archive("VELMORP3", entries));
  EXPECT_NE(error, "ok");
  // Without the archive reader's prefix, the error must come from the tar path.
  EXPECT_EQ(error.find("installer payload archive"), std::string::npos) << error;
}

// Detection reads 8 decoded bytes; fewer end the inspection with the
// decoder's end of stream, as neither container.
TEST_F(PayloadTest, FewerThanEightDecodedBytesFailInspection) {
  // No bytes at all, and seven, one short of what detection needs. Both are errors, unlike an
  // executable without a payload, which gives an empty optional.
  for (const std::string_view decoded : {"", "VELMORP"}) {
    const auto result = inspect_bundle_payload(bundle(bytes_of(decoded)));
    ASSERT_FALSE(result) << decoded;
    EXPECT_EQ(result.error(), "failed to fill whole buffer") << decoded;
  }
}

}  // namespace
}  // namespace velmor::bundle
