/*
 * Makes a small delta, reads it back with read_delta, and then checks that malformed variants are
 * refused with an exact error text. sample() supplies the parsed header and the raw data; most
 * cases edit the header fields, and encoded() joins the rewritten header to the old data.
 * read_bytes() passes the bytes through a real file, since the reader works on an InputFile. Files
 * sit in a std::map, so records come in path order: a.dll is 0, b.dll 1, c.txt 2 and velmor.exe 3.
 * The record numbers in the expected errors depend on that order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

#include "installer-base/input_file.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_format.hpp"
#include "installer-delta/delta_writer.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::delta {
namespace {

using delta_test::Files;

// The file is declared after the directory, so its handle closes before the directory is removed.
// The returned Delta outlives both and describes each record's data by offset and length.
base::Result<Delta> read_bytes(const std::string& bytes) {
  test_support::TempDirectory dir("delta-reader");
  test_support::write_text(dir.path() / "d", bytes);
  auto file = base::InputFile::open(dir.path() / "d");
  if (!file) return base::fail(file.error());
  return read_delta(*file);
}

// A delta of every kind, read back: the header to change, the data to keep.
struct Sample {
  Delta delta;
  std::string data;
};

Sample sample() {
  // release() keeps a reference to the map it is given, so both maps must live until make_delta
  // has read them. Being static, they are also built only once, although sample() runs again for
  // each malformed case.
  static const Files base = {{"velmor.exe", delta_test::code_like(1, 4096)}, {"a.dll", "library"}};
  static const Files next = {{"velmor.exe", delta_test::code_like(1, 4096) + "tail"},
                             {"b.dll", "library"},
                             {"c.txt", "text"},
                             {"a.dll", std::string(300, 'x')}};
  auto made = make_delta(delta_test::release("1.0", base), delta_test::release("2.0", next));
  auto read = read_bytes(made.value().bytes);
  Sample s{std::move(read.value()), {}};
  // The new a.dll equals no base file and sorts first, so its record carries data, and that
  // record's offset is where the header ends and the data begins.
  s.data = made->bytes.substr(s.delta.records.front().data_offset);
  return s;
}

// Returns a reference into d, so an edit reaches the record that encoded() writes out. The lookup
// goes through file_index, so find a record before changing its index.
Record& record_for(Delta& d, std::string_view path) {
  for (auto& r : d.records)
    if (d.manifest.manifest.files[r.file_index].path == path) return r;
  throw std::logic_error("no record");
}

// The function may change its Sample freely and returns the complete file to be read; error must
// equal the whole refusal text.
struct Case {
  const char* name;
  std::function<std::string(Sample&)> bytes;
  std::string error;
};

// Only the header is built anew. An edited length or kind is not matched by the data behind it,
// and the data cases rely on that mismatch.
std::string encoded(Sample& s) { return encode_delta_header(s.delta) + s.data; }

// Overwrites as many bytes as it is given, so the total length stays the same. The magic fills
// bytes 0 to 7 and the version bytes 8 to 11.
std::string patched(std::string bytes, std::size_t at, std::string_view with) {
  return bytes.replace(at, with.size(), with);
}

TEST(DeltaReader, ReadsWhatTheMakerWrote) {
  auto s = sample();
  ASSERT_EQ(s.delta.records.size(), 4u);
  const auto patch = record_for(s.delta, "velmor.exe").kind;
  EXPECT_TRUE(patch == Kind::PrefixPatch || patch == Kind::SuffixDiff);
  EXPECT_EQ(record_for(s.delta, "b.dll").kind, Kind::Copy);
  EXPECT_EQ(record_for(s.delta, "b.dll").base_path, "a.dll");
  EXPECT_EQ(record_for(s.delta, "c.txt").kind, Kind::Whole);
  const auto again = read_bytes(encoded(s));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->records.back().data_offset, s.delta.records.back().data_offset);
}

// Malformed deltas, each with the text it is refused with: the header.
std::vector<Case> malformed_headers() {
  // The explicit length 4 is needed because the literals contain NUL bytes. Numbers are
  // little-endian: 01 00 00 01 is 0x01000001, one byte over 16 MiB, while 00 00 00 01 is exactly
  // 16 MiB, which passes the limit and fails because only two bytes follow.
  const std::string header_start = std::string(kMagic) + std::string("\x01\0\0\0", 4);
  return {
      {"empty", [](Sample&) { return std::string(); }, "delta header: not a delta file"},
      {"other magic", [](Sample& s) { return patched(encoded(s), 0, "VLMDELTB"); }, "delta header: not a delta file"},
      {"other version", [](Sample& s) { return patched(encoded(s), 8, std::string("\x02\0\0\0", 4)); },
       "delta header: format version 2 is not supported"},
      {"manifest over 16 MiB", [header_start](Sample&) { return header_start + std::string("\x01\0\0\x01", 4); },
       "delta manifest: larger than 16 MiB"},
      {"manifest past the end", [header_start](Sample&) { return header_start + std::string("\0\0\0\x01", 4) + "{}"; },
       "delta manifest: the file ends early"},
      {"manifest a rule refuses",
       [](Sample& s) {
         // manifest_json() names velmor.exe as the entry executable whatever files it lists, so a
         // list holding just other.exe breaks that rule. The text is replaced, not the parsed
         // manifest, because the header is encoded from the text.
         s.delta.manifest_json = delta_test::manifest_json("2.0", {{"other.exe", "x"}});
         return encoded(s);
       },
       "delta manifest: entry executable is missing from payload: velmor.exe"},
  };
}

// Deltas whose records are malformed.
std::vector<Case> malformed_records() {
  // Cutting the header at 20 bytes leaves 8 of magic, 4 of version, 4 of manifest length and 4 of
  // manifest, so the manifest is what ends early.
  return {
      {"no base version",
       [](Sample& s) {
         s.delta.base_version.clear();
         return encoded(s);
       },
       "delta base version: its length must be 1 to 256"},
      {"fewer records",
       [](Sample& s) {
         s.delta.records.pop_back();
         return encoded(s);
       },
       "delta records: 3 records for a manifest of 4 files"},
      {"unknown kind",
       [](Sample& s) {
         s.delta.records[1].kind = static_cast<Kind>(7);
         return encoded(s);
       },
       "delta record 1: unknown kind 7"},
      {"a file out of range",
       [](Sample& s) {
         // Four files give the indices 0 to 3, so 4 is the first one out of range.
         s.delta.records[2].file_index = 4;
         return encoded(s);
       },
       "delta record 2: refers to file 4 of a manifest of 4 files"},
      {"a file twice",
       [](Sample& s) {
         s.delta.records[3].file_index = 0;
         return encoded(s);
       },
       "delta record 3: a second record for a.dll"},
      {"unsafe base path",
       [](Sample& s) {
         record_for(s.delta, "b.dll").base_path = "../a.dll";
         return encoded(s);
       },
       "delta record 1: payload path is unsafe: ../a.dll"},
      {"copy of other bytes",
       [](Sample& s) {
         // A copy must have the digest the manifest gives the new file; one flipped bit makes the
         // two differ.
         record_for(s.delta, "b.dll").base_sha256[0] ^= 1;
         return encoded(s);
       },
       "delta record 1: a copy of a base file that is not b.dll"},
      {"data for a copy",
       [](Sample& s) {
         record_for(s.delta, "b.dll").data_length = 1;
         return encoded(s);
       },
       "delta record 1: data for b.dll, whose kind carries none"},
      {"no data for a whole file",
       [](Sample& s) {
         record_for(s.delta, "c.txt").data_length = 0;
         return encoded(s);
       },
       "delta record 2: no data for c.txt"},
      {"data past the end",
       [](Sample& s) {
         // velmor.exe has the last data in the file, so a single extra byte already lies past the
         // end.
         record_for(s.delta, "velmor.exe").data_length += 1;
         return encoded(s);
       },
       "delta data: velmor.exe runs past the end of the file"},
      {"bytes after the data", [](Sample& s) { return encoded(s) + "x"; },
       "delta data: bytes after the last record's data"},
      {"header cut short", [](Sample& s) { return encode_delta_header(s.delta).substr(0, 20); },
       "delta manifest: the file ends early"},
      {"prefix patch beyond the decoder's window",
       [](Sample& s) {
         auto& r = record_for(s.delta, "velmor.exe");
         // The maker may have chosen SuffixDiff for this file, so the kind is set here to reach
         // the prefix patch's window check.
         r.kind = Kind::PrefixPatch;
         r.base_size = std::uint64_t{1} << 27;
         return encoded(s);
       },
       "delta record 3: installer payload needs a decoding window of more than 128 MiB"},
  };
}

// Each malformed delta is refused with its own text; none allocates by a
// length the file cannot hold.
TEST(DeltaReader, RefusesMalformedDeltas) {
  auto cases = malformed_headers();
  std::ranges::move(malformed_records(), std::back_inserter(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh sample for each case, because the case functions modify it.
    auto s = sample();
    const auto read = read_bytes(c.bytes(s));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

}  // namespace
}  // namespace velmor::delta
