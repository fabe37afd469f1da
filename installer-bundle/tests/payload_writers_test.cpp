// The writing half of the payload formats, read back by the installer's readers.
#include <gtest/gtest.h>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/payload_archive_writer.hpp"
#include "installer-bundle/update_package_writer.hpp"

namespace velmor::bundle {
namespace {

using namespace testing;

// Each entry covers a different case: a short ASCII name, a name of 60 + 1 + 120 + 4 = 185 bytes
// whose last part is too long for ustar's 100-byte name field even after a split at the slash, a
// non-ASCII name, and a file without data.
const std::vector<File> kFiles = {{"velmor.exe", "MZ client"},
                                  {std::string(60, 'd') + "/" + std::string(120, 'f') + ".dll", "a name beyond ustar"},
                                  {"数据/配置.json", "{}"},
                                  {"empty.txt", ""}};

std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Inspects and extracts; "ok" when every file came out as it went in.
std::string read_back(base::Result<PayloadDescriptor> d) {
  // Failures come back as their text, so a failed EXPECT_EQ against "ok" prints the reason.
  if (!d) return d.error();
  auto opened = open_for_extraction(*d);
  if (!opened) return opened.error();
  RecordingTarget target;
  if (auto status = extract(*opened, target); !status) return status.error();
  for (const auto& [path, data] : kFiles) {
    if (target.committed[path] != data) return "differs: " + path;
  }
  // The loop has made every listed path a key, so a larger count means that extraction committed a
  // path outside kFiles.
  return target.committed.size() == kFiles.size() ? "ok" : "other files";
}

TEST(PayloadArchiveWriter, WritesTheLayoutTheReaderReads) {
  const auto manifest = manifest_text(kFiles);
  // The count includes the manifest, so four files give 5; the head already carries the manifest,
  // and the loop adds only the files.
  std::string written = encode_archive_head(kArchiveMagicV1, static_cast<std::uint32_t>(kFiles.size() + 1), manifest);
  std::vector<Entry> entries = {{std::string(kManifestEntryName), manifest, {}}};
  for (const auto& [path, data] : kFiles) {
    written += encode_archive_entry_header(path, data.size()) + data;
    entries.push_back({path, data, {}});
  }
  // Equality with the fixture's own encoding pins every byte, which a successful read alone would
  // not do.
  EXPECT_EQ(written, as_text(archive_bytes(kArchiveMagicV1, static_cast<std::uint32_t>(entries.size()), entries)));

  TempDir dir;
  write_file(dir / "b.exe", make_bundle(make_pe(), zstd_compress(bytes_of(written))));
  auto d = inspect_bundle_payload(dir / "b.exe");
  // Both levels must hold before **d is used: the outer one is empty on an error, the inner one
  // when there is no payload.
  ASSERT_TRUE(d && *d);
  EXPECT_EQ(read_back(std::move(**d)), "ok");
}

class UpdatePackageWriterTest : public ::testing::Test {
 protected:
  ByteSink into_tar() {
    // The lambda holds this, so a writer using the sink must not outlive the fixture.
    return [this](std::span<const std::uint8_t> b) {
      tar_.append(reinterpret_cast<const char*>(b.data()), b.size());
      return base::Status{};
    };
  }
  std::string tar_;
};

// Long and non-ASCII names as pax UTF-8 path records, the same bytes from
// the wide names of Windows and the narrow ones elsewhere.
TEST_F(UpdatePackageWriterTest, WritesAPackageTheReaderReads) {
  UpdatePackageWriter writer(into_tar());
  ASSERT_TRUE(writer.begin(manifest_text(kFiles)));
  for (const auto& [path, data] : kFiles) {
    // The size is declared before the data because a tar header precedes its content.
    ASSERT_TRUE(writer.add_file(path, data.size()));
    ASSERT_TRUE(writer.write(bytes_of(data)));
  }
  ASSERT_TRUE(writer.finish());
  // A pax record ends in a newline, so matching it proves that the name was stored whole.
  EXPECT_NE(tar_.find("path=__installer/files/数据/配置.json\n"), std::string::npos);
  EXPECT_NE(tar_.find("path=__installer/files/" + kFiles[1].first + "\n"), std::string::npos);
  EXPECT_EQ(tar_.find("hdrcharset"), std::string::npos);

  TempDir dir;
  write_file(dir / "u.tar.zst", zstd_compress(bytes_of(tar_)));
  EXPECT_EQ(read_back(inspect_update_package(dir / "u.tar.zst")), "ok");
}

TEST_F(UpdatePackageWriterTest, ReportsTheSinksErrorAndNamesItCannotStore) {
  {
    UpdatePackageWriter writer([](std::span<const std::uint8_t>) { return base::fail("disk full"); });
    // Whole blocks reach the sink: at the latest when the archive ends.
    auto status = writer.begin(manifest_text(kFiles));
    if (status) status = writer.finish();
    EXPECT_EQ(status ? "ok" : status.error(), "disk full");
  }
  UpdatePackageWriter writer(into_tar());
  ASSERT_TRUE(writer.begin(manifest_text(kFiles)));
  // The byte 0xFF never occurs in UTF-8, so no pax path record can hold this name.
  EXPECT_EQ(writer.add_file("bad\xFF.txt", 0).error(),
            "tar writer: cannot store the name __installer/files/bad\xFF.txt");
}

}  // namespace
}  // namespace velmor::bundle
