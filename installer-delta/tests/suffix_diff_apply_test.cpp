/*
 * Builds small suffix-diff patches by hand and checks which ones the delta applier accepts and
 * which it refuses, comparing the exact error text. Steps are packed into a control stream, joined
 * with compressed difference and extra streams, wrapped in a one-record delta file on disk, then
 * read back and applied to a ten-byte base. Going through the file means the reader's parsing is
 * exercised together with the applier.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include "installer-base/byte_order.hpp"
#include "installer-base/input_file.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_apply.hpp"
#include "installer-delta/suffix_diff.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::delta {
namespace {

struct Step {
  std::uint64_t add, insert;
  // Signed and relative to the cursor after the add: with {4, 2, 2} the cursor goes from 0 to 4,
  // then to 6, and the insert does not move it.
  std::int64_t seek;
};

std::string frame(const std::string& bytes) {
  // Sized for zstd's worst case first, because the compressed length is known only afterwards; the
  // next line cuts it to that length.
  std::string out(ZSTD_compressBound(bytes.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 1));
  return out;
}

// Layout: two 8-byte little-endian compressed lengths (control, then difference), followed by the
// three frames. The extra stream's length is not stored, since it takes what remains.
std::string streams(const std::string& control, const std::string& difference, const std::string& extra) {
  const auto c = frame(control), d = frame(difference), e = frame(extra);
  std::string out(16, '\0');
  base::store_le64(reinterpret_cast<std::uint8_t*>(out.data()), c.size());
  base::store_le64(reinterpret_cast<std::uint8_t*>(out.data()) + 8, d.size());
  return out + c + d + e;
}

std::string patch(const std::vector<Step>& steps, const std::string& difference, const std::string& extra) {
  std::string control;
  for (const auto& s : steps) {
    std::uint8_t raw[kSuffixStepSize];
    base::store_le64(raw, s.add);
    base::store_le64(raw + 8, s.insert);
    // The cast keeps the two's complement bits, so a seek of -2 is stored as 0xFFFFFFFFFFFFFFFE.
    base::store_le64(raw + 16, static_cast<std::uint64_t>(s.seek));
    control.append(reinterpret_cast<const char*>(raw), sizeof raw);
  }
  return streams(control, difference, extra);
}

// A delta of one suffix-diff record whose data is `data`, applied to `base`.
base::Status apply_patch(const std::string& base, const std::string& next, const std::string& data) {
  Delta delta;
  delta.manifest_json = delta_test::manifest_json("2", {{"velmor.exe", next}});
  delta.base_version = "1";
  Record record;
  record.kind = Kind::SuffixDiff;
  record.base_path = "velmor.exe";
  record.base_size = base.size();
  record.base_sha256 = base::sha256(base);
  record.data_length = data.size();
  delta.records.push_back(record);
  test_support::TempDirectory dir("suffix-diff");
  test_support::write_text(dir.path() / "d", encode_delta_header(delta) + data);
  auto file = base::InputFile::open(dir.path() / "d");
  // Open and read failures come back the same way as apply failures, so only the error text tells
  // them apart.
  if (!file) return base::fail(file.error());
  auto read = read_delta(*file);
  if (!read) return base::fail(read.error());
  // Discards the output: the test judges a patch by the returned status alone.
  struct Sink : bundle::Destination {
    base::Status write(std::span<const std::uint8_t>) override { return {}; }
  } sink;
  return apply_file(*read, read->records[0], *file, {reinterpret_cast<const std::uint8_t*>(base.data()), base.size()},
                    sink);
}

// The cursor and the step counts come from the delta: each way out of the
// base file or past the manifest's size is refused before a byte is read
// there.
TEST(SuffixDiffApply, StepsThatLeaveTheBaseOrTheFileAreRefused) {
  const std::string base = "0123456789";
  const struct {
    const char* name;
    std::string next;
    std::string data;
    // Empty when the patch must apply.
    std::string error;
  } cases[] = {
      {"added bytes and inserted ones", "0123xy67", patch({{4, 2, 2}, {2, 0, 0}}, std::string(6, '\0'), "xy"), ""},
      {"a first step that only moves", "89", patch({{0, 0, 8}, {2, 0, 0}}, std::string(2, '\0'), ""), ""},
      {"adding past the base's end", "0123456789ab", patch({{11, 1, 0}}, std::string(11, '\0'), "b"),
       "patch reads outside the base file"},
      {"seeking before its start", "01", patch({{1, 0, -2}, {1, 0, 0}}, std::string(2, '\0'), ""),
       "patch moves outside the base file"},
      {"seeking past its end", "01", patch({{1, 0, 10}, {1, 0, 0}}, std::string(2, '\0'), ""),
       "patch moves outside the base file"},
      {"a later step that makes nothing", "0", patch({{1, 0, 0}, {0, 0, 0}}, std::string(1, '\0'), ""),
       "control stream: a step that makes nothing"},
      {"more than the manifest's size", "01", patch({{3, 0, 0}}, std::string(3, '\0'), ""),
       "patch makes more bytes than the manifest says"},
      {"a step cut short", "01", streams(std::string(kSuffixStepSize - 1, '\0'), "", ""),
       "control stream: ends inside a step"},
      {"difference bytes left over", "01", patch({{2, 0, 0}}, std::string(3, '\0'), ""),
       "difference stream: bytes left over after the last step"},
      {"extra stream ends early", "0x", patch({{1, 1, 0}}, std::string(1, '\0'), ""),
       "extra stream: the stream ends early"},
      {"stream lengths past the data", "0", std::string(16, '\xff'), "patch stream lengths run past its data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto applied = apply_patch(base, c.next, c.data);
    if (c.error.empty()) {
      EXPECT_TRUE(applied) << applied.error();
    } else {
      // Must be an ASSERT, as error() is read next; a patch wrongly accepted therefore ends the
      // whole test, skipping the later cases.
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error(), "delta file velmor.exe: " + c.error);
    }
  }
}

}  // namespace
}  // namespace velmor::delta
