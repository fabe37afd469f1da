/*
 * Checks how a finished download is recognised as an update package or as a full installer with a
 * zeroed image, and how its manifest is held against the configuration and the announced release.
 * The fixture builds both layouts around one small client file, stores the bytes in a temporary
 * directory, opens them locked and has them examined. The tests look at the payload source that
 * results, or at the refusal text.
 */
#include "installer-app/download_examination.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload_archive.hpp"
#include "installer-bundle/update_package_writer.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

using bundle::testing::Bytes;

class DownloadExaminationTest : public ::testing::Test {
 protected:
  void SetUp() override { configuration_ = presentation::load_active_configuration().value(); }

  // The manifest of one client file, for this configuration's product.
  std::string manifest(const std::string& version, const std::string& product = "velmor") const {
    // The executable and receipt names come from the active configuration, so a manifest made here
    // differs from the expected identity only when a test passes another product.
    const auto& identity = configuration_.manifest_identity();
    return nlohmann::ordered_json{{"schemaVersion", 1},
                                  {"productId", product},
                                  {"version", version},
                                  {"architecture", "x64"},
                                  {"entryExecutable", identity.application_executable},
                                  {"receiptFileName", identity.receipt_file_name},
                                  {"files",
                                   {{{"path", identity.application_executable},
                                     {"size", kClient.size()},
                                     {"sha256", bundle::testing::hex_sha256(kClient)}}}}}
        .dump();
  }

  // Builds the package in memory: the writer's sink appends each block to the tar text, which is
  // then compressed as a whole. The file is declared with its size before its bytes are written,
  // and the tar is complete only after finish().
  Bytes package(const std::string& manifest_text) const {
    std::string tar;
    // The sink captures tar by reference, so tar is declared before the writer and outlives it.
    bundle::UpdatePackageWriter writer([&](std::span<const std::uint8_t> b) -> base::Status {
      tar.append(reinterpret_cast<const char*>(b.data()), b.size());
      return {};
    });
    EXPECT_TRUE(writer.begin(manifest_text));
    EXPECT_TRUE(writer.add_file(configuration_.manifest_identity().application_executable, kClient.size()));
    EXPECT_TRUE(writer.write(std::span(reinterpret_cast<const std::uint8_t*>(kClient.data()), kClient.size())));
    EXPECT_TRUE(writer.finish());
    return bundle::testing::zstd_compress(Bytes(tar.begin(), tar.end()));
  }

  // A full installer as the download stores it: the image zeroed.
  Bytes stripped(const std::string& manifest_text) const {
    const std::vector<bundle::testing::Entry> entries = {
        {std::string(bundle::kManifestEntryName), manifest_text, {}},
        {configuration_.manifest_identity().application_executable, kClient, {}}};
    auto decoded = bundle::testing::archive_bytes(bundle::kArchiveMagicV1, 2, entries);
    auto image = bundle::testing::make_pe();
    // The size has to be taken now, because the image is moved into make_bundle below.
    const auto image_size = image.size();
    auto file = bundle::testing::make_bundle(std::move(image), bundle::testing::zstd_compress(decoded));
    // Only the leading image is cleared. The payload behind it stays intact, so the examination
    // has to find the bundle without help from the executable's headers.
    std::fill(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(image_size), 0);
    return file;
  }

  base::Result<DownloadArtifact> examine(const Bytes& stored, std::string_view release = "6.1.0") {
    // A name per file: an artifact still held keeps its own file locked.
    const auto path = dir_.path() / ("stored-" + std::to_string(++stored_));
    bundle::testing::write_file(path, stored);
    auto file = base::InputFile::open_locked(path);
    if (!file) return base::fail(file.error());
    // The open file moves into a shared pointer, so the artifact can go on owning it after this
    // function returns.
    return examine_download(path, std::make_shared<const base::InputFile>(std::move(*file)), release, configuration_);
  }

  // These 20 bytes are the whole payload, so both layouts must report a total size of 20.
  static inline const std::string kClient = "MZ downloaded client";
  int stored_ = 0;
  presentation::ApplicationConfiguration configuration_;
  test_support::TempDirectory dir_{"examination"};
};

TEST_F(DownloadExaminationTest, BothLayoutsGiveTheirPayloadSource) {
  auto from_package = examine(package(manifest("6.1.0")));
  ASSERT_TRUE(from_package) << from_package.error();
  EXPECT_EQ(from_package->source.kind, platform::PayloadSource::Kind::UpdatePackage);
  EXPECT_EQ(from_package->manifest.version, "6.1.0");
  EXPECT_EQ(from_package->total_size, kClient.size());
  EXPECT_TRUE(from_package->source.file);

  auto from_installer = examine(stripped(manifest("6.1.0")));
  ASSERT_TRUE(from_installer) << from_installer.error();
  EXPECT_EQ(from_installer->source.kind, platform::PayloadSource::Kind::Bundle);
  EXPECT_EQ(from_installer->total_size, kClient.size());
}

TEST_F(DownloadExaminationTest, RefusalsInOrder) {
  // Opens with the zstd frame magic but is too short for a whole frame, so it is refused as an
  // update package and not as an installer without a bundle.
  Bytes unreadable = {0x28, 0xB5, 0x2F, 0xFD, 1, 2, 3};
  // The version must equal the release as text: "6.1.0" against "6.1" is refused, although both
  // could be read as the same release. The rows cover this for both layouts.
  const struct {
    Bytes stored;
    std::string release;
    std::string error;
  } cases[] = {
      {package(manifest("6.1.0")), "6.1", "downloaded installer version differs from the update policy"},
      {stripped(manifest("5.1.0")), "5.1.1", "downloaded installer version differs from the update policy"},
      {unreadable, "6.1.0", "downloaded update package is unreadable"},
      {Bytes(4096, 0), "6.1.0", "downloaded installer does not contain a payload bundle"},
  };
  for (const auto& c : cases) EXPECT_EQ(examine(c.stored, c.release).error(), c.error) << c.error;
  // Another product's payload fails its identity before its version is looked at.
  const auto other = examine(package(manifest("6.1", "another")), "6.1.0");
  // The version is wrong here too, "6.1" against "6.1.0", so either check could refuse the file.
  // Not getting the version text shows which one came first, without tying the test to the
  // identity message.
  ASSERT_FALSE(other);
  EXPECT_NE(other.error(), "downloaded installer version differs from the update policy");
}

}  // namespace
}  // namespace velmor::app
