#include "installer-platform/file_effects.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "files_only_effects.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/update_package_writer.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using bundle::testing::Bytes;

// A valid update package of one file.
Bytes package_of(const std::string& content) {
  const std::vector<bundle::testing::File> files = {{"velmor.exe", content}};
  std::string tar;
  bundle::UpdatePackageWriter writer([&](std::span<const std::uint8_t> b) -> base::Status {
    tar.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  });
  EXPECT_TRUE(writer.begin(bundle::testing::manifest_text(files)));
  EXPECT_TRUE(writer.add_file("velmor.exe", content.size()));
  EXPECT_TRUE(writer.write(std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size())));
  EXPECT_TRUE(writer.finish());
  return bundle::testing::zstd_compress(Bytes(tar.begin(), tar.end()));
}

using testing::FilesOnly;

// A downloaded update package is installed from the file its download
// verified, whatever its path names by the time the install reads it.
TEST(FileEffects, AnUpdatePackageIsReadThroughItsVerifiedFile) {
  test_support::TempDirectory dir("file-effects");
  const auto path = dir.path() / "digest.tar.zst";
  bundle::testing::write_file(path, package_of("verified client"));
  auto opened = base::InputFile::open_locked(path);
  ASSERT_TRUE(opened) << opened.error();
  auto file = std::make_shared<const base::InputFile>(std::move(*opened));
#ifndef _WIN32
  // Elsewhere nothing stops the path from being swapped (on Windows the
  // sharing rules refuse it).
  bundle::testing::write_file(dir.path() / "other", package_of("swapped client!"));
  fs::rename(dir.path() / "other", path);
#endif

  InstallRequest request;
  request.source = {PayloadSource::Kind::UpdatePackage, path, file};
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text({{"velmor.exe", "verified client"}}));
  ASSERT_TRUE(manifest);
  request.manifest = manifest->manifest;
  request.install_directory = dir.path() / "installed";
  FilesOnly effects;
  auto payload = effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; });
  ASSERT_TRUE(payload) << payload.error().text;
  ASSERT_TRUE(effects.create_directory(request.install_directory));
  auto hooks = default_placement_hooks();
  auto placed = effects.place_files(request, hooks, [](std::uint64_t) { return base::Status{}; });
  ASSERT_TRUE(placed) << placed.error().text;
  EXPECT_EQ(test_support::read_all(request.install_directory / "velmor.exe"), "verified client");
}

}  // namespace
}  // namespace velmor::platform
