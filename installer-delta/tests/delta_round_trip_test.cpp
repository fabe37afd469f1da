/*
 * Makes deltas between in-memory releases, applies them to base files on disk and compares the
 * result with the new release. apply_all() does the applying: it reads the delta, maps the base
 * file for each record that needs one, and collects the output of apply_file in a
 * MemoryDestination. The table in round_trips() is run under each entry of kMethods. The remaining
 * tests damage or forge the inputs and check the refusal, or look at what the maker writes and
 * rejects.
 */
#include <gtest/gtest.h>

#include <optional>

#include "installer-base/input_file.hpp"
#include "installer-base/mapped_file.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_apply.hpp"
#include "installer-delta/delta_format.hpp"
#include "installer-delta/delta_writer.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::delta {
namespace {

using delta_test::Files;

// Appends, so the output may arrive in several pieces. Discarding only sets the flag and keeps the
// bytes, which lets a test see that it was called.
struct MemoryDestination : bundle::Destination {
  std::string bytes;
  bool discarded = false;
  base::Status write(std::span<const std::uint8_t> b) override {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  }
  void discard() override { discarded = true; }
};

// A delta written to disk and the base release installed beside it, applied
// as the updater will: the delta read through its handle, each base file
// mapped from a locked handle.
struct Applied {
  std::optional<Files> files;  // every file of the new manifest, or nothing
  std::string error;
  bool discarded = false;
};

// Stops at the first record that fails and drops the files made before it. An error found before
// apply_file runs leaves discarded false, as nothing has been written for that record.
Applied apply_all(const std::string& delta_bytes, const Files& installed) {
  test_support::TempDirectory dir("delta");
  test_support::write_text(dir.path() / "update.delta", delta_bytes);
  for (const auto& [path, bytes] : installed) test_support::write_text(dir.path() / "base" / path, bytes);
  Applied out;
  auto file = base::InputFile::open(dir.path() / "update.delta");
  if (!file) return {std::nullopt, file.error()};
  auto delta = read_delta(*file);
  if (!delta) return {std::nullopt, delta.error()};
  Files made;
  for (const auto& record : delta->records) {
    std::optional<base::MappedFile> mapped;
    std::optional<base::InputFile> base_file;
    if (uses_base(record.kind)) {
      auto opened = base::InputFile::open_locked(dir.path() / "base" / record.base_path);
      if (!opened) return {std::nullopt, "base file missing: " + record.base_path};
      // The handle moves to its final place before it is mapped. It and the view are declared
      // outside this block so that both last until apply_file has returned.
      base_file.emplace(std::move(*opened));
      auto view = base::MappedFile::map(*base_file);
      if (!view) return {std::nullopt, view.error()};
      mapped.emplace(std::move(*view));
    }
    MemoryDestination destination;
    // A kind that reads no base file gets an empty span.
    const auto applied =
        apply_file(*delta, record, *file, mapped ? mapped->bytes() : std::span<const std::uint8_t>{}, destination);
    if (!applied) return {std::nullopt, applied.error(), destination.discarded};
    made[delta->manifest.manifest.files[record.file_index].path] = destination.bytes;
  }
  out.files = std::move(made);
  return out;
}

// What a file's record must be: its kind (or either patch) and base path.
struct Expect {
  // Only the paths worth checking are listed; files of the new release that are left out are still
  // compared byte for byte.
  std::string path;
  std::optional<Kind> kind;  // nullopt: a patch of either method
  std::string base_path;
};

struct RoundTrip {
  const char* name;
  Files base;
  Files next;
  std::vector<Expect> expect;
};

// code_like() makes 16 bytes per record, so kEngine is 262144 bytes, kTool 65536 and kShared
// 32768. The sizes quoted in the damage test's errors come from these.
const std::string kEngine = delta_test::code_like(1, 16384);
const std::string kTool = delta_test::code_like(2, 4096);
const std::string kShared = delta_test::code_like(3, 2048);

// Works on its own copy of s, so the shared constants stay unchanged. The position must not exceed
// the length, or insert throws.
std::string with(std::string s, std::size_t at, const std::string& insert) { return s.insert(at, insert); }

std::vector<RoundTrip> round_trips() {
  const Files base = {{"velmor.exe", kEngine},      {"tool.dll", kTool},
                      {"data/shared.bin", kShared}, {"engine-6.0.2.dll", kTool + kShared},
                      {"old.txt", "goes away"},     {"empty.log", ""}};
  // In the renamed case tool.dll and data/shared.bin each hold part of the bytes, but
  // engine-6.0.2.dll holds them all and must be the base. An emptied file equals the base's
  // empty.log, so it is a copy. In the relocated case each address grows by 0x1000, which changes
  // at least one byte in every 16 and leaves no long run of equal bytes for a plain match.
  return {
      {"unchanged", base, base, {{"velmor.exe", Kind::Unchanged, "velmor.exe"}, {"empty.log", Kind::Unchanged, ""}}},
      {"moved", base, {{"velmor.exe", kEngine}, {"lib/tool.dll", kTool}}, {{"lib/tool.dll", Kind::Copy, "tool.dll"}}},
      {"renamed with a similar name",
       base,
       {{"velmor.exe", kEngine}, {"engine-6.1.0.dll", with(kTool + kShared, 5000, "new code")}},
       {{"engine-6.1.0.dll", std::nullopt, "engine-6.0.2.dll"}}},
      {"grown",
       base,
       {{"velmor.exe", with(kEngine, 70000, delta_test::code_like(9, 512))}},
       {{"velmor.exe", std::nullopt, "velmor.exe"}}},
      {"shrunk",
       base,
       {{"velmor.exe", kEngine.substr(0, 1000) + kEngine.substr(90000)}},
       {{"velmor.exe", std::nullopt, "velmor.exe"}}},
      {"emptied", base, {{"velmor.exe", kEngine}, {"tool.dll", ""}}, {{"tool.dll", Kind::Copy, "empty.log"}}},
      {"added", base, {{"velmor.exe", kEngine}, {"new/readme.md", "hello\n"}}, {{"new/readme.md", Kind::Whole, ""}}},
      // Code that moved and whose addresses all changed: the suffix diff
      // turns it into a nearly empty difference stream.
      {"relocated code",
       base,
       {{"velmor.exe", delta_test::code_like(5, 4096) + delta_test::code_like(1, 16384, 0x1000)}},
       {{"velmor.exe", Kind::SuffixDiff, "velmor.exe"}}},
      {"from an empty base file", {{"velmor.exe", ""}}, {{"velmor.exe", kTool}}, {{"velmor.exe", Kind::Whole, ""}}},
  };
}

struct Methods {
  const char* name;
  MakeOptions options;
};

// Turning one method off leaves the other as the only patch the maker can choose, so its applier
// is exercised even where it would lose the comparison.
const Methods kMethods[] = {
    {"both", {}},
    {"prefix only", {.prefix_patch = true, .suffix_diff = false}},
    {"suffix only", {.prefix_patch = false, .suffix_diff = true}},
};

// Every case is applied byte for byte with each patch method on its own, so
// that both appliers see every shape of change; removed files are in no
// record.
TEST(DeltaRoundTrip, AppliedFilesEqualTheNewReleaseByteForByte) {
  for (const auto& methods : kMethods) {
    for (const auto& c : round_trips()) {
      SCOPED_TRACE(std::string(c.name) + ", " + methods.name);
      const auto made =
          make_delta(delta_test::release("6.0.2", c.base), delta_test::release("6.1.0", c.next), methods.options);
      ASSERT_TRUE(made) << made.error();
      const auto applied = apply_all(made->bytes, c.base);
      ASSERT_TRUE(applied.files) << applied.error;
      // Whole maps are compared, so an extra file, such as a removed one that came back, fails as
      // surely as a wrong byte.
      EXPECT_EQ(*applied.files, c.next);
      // The expected kinds hold only when both methods are available: relocated code must be a
      // SuffixDiff, which the prefix-only run cannot produce. The string_view makes this a
      // comparison of text, not of pointers.
      if (std::string_view(methods.name) != "both") continue;
      for (const auto& e : c.expect) {
        const auto choice = std::find_if(made->choices.begin(), made->choices.end(),
                                         [&](const Choice& ch) { return ch.path == e.path; });
        ASSERT_NE(choice, made->choices.end()) << e.path;
        if (e.kind) {
          EXPECT_EQ(choice->kind, *e.kind) << e.path;
        } else {
          EXPECT_TRUE(choice->kind == Kind::PrefixPatch || choice->kind == Kind::SuffixDiff) << e.path;
          // A patch must also be worth having. The renamed file is 98312 bytes, so its data must
          // stay below 24578.
          EXPECT_LT(choice->data_length, c.next.at(e.path).size() / 4) << e.path;
        }
        // An Unchanged choice reports an empty base path, so the path the table gives for such a
        // file is not used.
        EXPECT_EQ(choice->base_path, e.kind == Kind::Unchanged ? "" : e.base_path) << e.path;
      }
    }
  }
}

// Both deltas are made from scratch, so anything that varied between runs, such as a time or an
// unordered walk, would show up as a difference.
TEST(DeltaRoundTrip, SameInputsMakeTheSameBytes) {
  const Files base = {{"velmor.exe", kEngine}};
  const Files next = {{"velmor.exe", with(kEngine, 4000, "patched")}};
  const auto a = make_delta(delta_test::release("1", base), delta_test::release("2", next));
  const auto b = make_delta(delta_test::release("1", base), delta_test::release("2", next));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->bytes, b->bytes);
}

// Base and delta damaged after making, and a delta applied to another base:
// each refused with its text, and whatever was written discarded.
TEST(DeltaRoundTrip, DamageIsRefusedWithItsText) {
  const Files base = {{"velmor.exe", kEngine}, {"tool.dll", kTool}};
  const Files next = {{"velmor.exe", with(kEngine, 30000, "fix")}, {"tool.dll", with(kTool, 100, "fix")}};
  for (const auto& methods : kMethods) {
    SCOPED_TRACE(methods.name);
    auto made = make_delta(delta_test::release("6.0.2", base), delta_test::release("6.1.0", next), methods.options);
    ASSERT_TRUE(made) << made.error();

    Files damaged_base = base;
    // One flipped bit keeps the length, so the size check passes and the content check has to
    // catch it. tool.dll sorts before velmor.exe, so its record is the one that fails.
    damaged_base["tool.dll"][7] ^= 1;
    EXPECT_EQ(apply_all(made->bytes, damaged_base).error,
              "delta file tool.dll: base file tool.dll differs from the one the delta was made against");

    Files shorter_base = base;
    shorter_base["tool.dll"].pop_back();
    EXPECT_EQ(apply_all(made->bytes, shorter_base).error,
              "delta file tool.dll: base file tool.dll is 65535 bytes, not the 65536 the delta was made against");

    // The last data is velmor.exe's patch: a byte in its middle flipped.
    std::string damaged = made->bytes;
    // Counts back from the end of the file: with 100 bytes of patch data, the byte 50 from the end
    // is changed. Only the start of the error is compared below, since the rest is not fixed here.
    damaged[damaged.size() - made->choices.back().data_length / 2] ^= 0x20;
    const auto applied = apply_all(damaged, base);
    EXPECT_FALSE(applied.files);
    EXPECT_TRUE(applied.error.starts_with("delta file velmor.exe: ")) << applied.error;

    // Another base of the same paths: its files are not those the delta names.
    const Files other = {{"velmor.exe", kTool}, {"tool.dll", kEngine}};
    // The two files have swapped contents, so tool.dll now has the size of kEngine and is refused
    // by size.
    EXPECT_EQ(apply_all(made->bytes, other).error,
              "delta file tool.dll: base file tool.dll is 262144 bytes, not the 65536 the delta was made against");
  }
}

// A patch that reproduces some other bytes than the manifest's is caught by
// the digest as it is written, and the destination discarded.
TEST(DeltaRoundTrip, BytesThatAreNotTheManifestsAreDiscarded) {
  const Files base = {{"velmor.exe", kEngine}};
  const Files next = {{"velmor.exe", with(kEngine, 100, "a")}};
  auto made = make_delta(delta_test::release("1", base), delta_test::release("2", next));
  ASSERT_TRUE(made);
  // The same patch under a manifest that names other bytes of the same size.
  const Files liar = {{"velmor.exe", with(kEngine, 100, "b")}};
  // velmor.exe is the only file, so taking its data length from the total gives the point where
  // the header ends.
  const auto header_end = made->bytes.size() - made->choices.back().data_length;
  test_support::TempDirectory dir("delta-liar");
  Delta forged;
  {
    test_support::write_text(dir.path() / "d", made->bytes);
    auto f = base::InputFile::open(dir.path() / "d");
    ASSERT_TRUE(f);
    auto read = read_delta(*f);
    ASSERT_TRUE(read) << read.error();
    forged = std::move(*read);
  }
  // Inserting "b" instead of "a" keeps the size at 262145 bytes, so only the digest can tell the
  // files apart. The records and the patch stay as they were made.
  forged.manifest_json = delta_test::manifest_json("2", liar);
  const auto bytes = encode_delta_header(forged) + made->bytes.substr(header_end);
  const auto applied = apply_all(bytes, base);
  EXPECT_EQ(applied.error, "delta file velmor.exe: the bytes made do not match the manifest's SHA-256");
  EXPECT_TRUE(applied.discarded);
}

TEST(DeltaRoundTrip, TheDeltaNamesItsBaseByVersionAndManifestDigest) {
  const Files base = {{"velmor.exe", kTool}};
  const auto from = delta_test::release("6.0.2", base);
  // The map for the new release is a temporary that release() refers to. It lives until the end of
  // this full expression, by which time make_delta has returned.
  auto made = make_delta(from, delta_test::release("6.1.0", {{"velmor.exe", kEngine}}));
  ASSERT_TRUE(made);
  test_support::TempDirectory dir("delta-base");
  test_support::write_text(dir.path() / "d", made->bytes);
  auto f = base::InputFile::open(dir.path() / "d");
  ASSERT_TRUE(f);
  const auto read = read_delta(*f);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->base_version, "6.0.2");
  // The digest covers the manifest text exactly as given, including its spacing and final newline,
  // not the parsed values.
  EXPECT_EQ(read->base_manifest_sha256, base::sha256(from.manifest_json));
  EXPECT_EQ(read->manifest.manifest.version, "6.1.0");
}

TEST(DeltaMaker, RefusesAFileThatDoesNotMatchItsManifest) {
  const Files base = {{"velmor.exe", kTool}};
  Files next = {{"velmor.exe", kEngine}};
  auto release = delta_test::release("2", next);
  // The manifest was computed in the line above, but the release reads its files through a
  // reference to next, so the maker sees the longer bytes against the old size and digest.
  next["velmor.exe"] += "changed after hashing";
  EXPECT_EQ(make_delta(delta_test::release("1", base), release).error(),
            "delta: new file velmor.exe does not match its manifest");
}

}  // namespace
}  // namespace velmor::delta
