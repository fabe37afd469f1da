#include "installer-app/delta_change.hpp"

#include <gtest/gtest.h>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/update_package_writer.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_writer.hpp"
#include "installer-presentation/environments.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::app {
namespace {

using delta_test::Files;

const std::string kEngine = delta_test::code_like(1, 8192);

const Files kBase = {{"velmor.exe", kEngine}, {"notes.txt", "notes\n"}};
const Files kNext = {{"velmor.exe", kEngine.substr(0, 3000) + "fix" + kEngine.substr(3000)},
                     {"notes.txt", "notes\n"},
                     {"lib/new.dll", "new library"}};

struct NullObserver : download::DownloadObserver {
  bool is_cancelled() override { return false; }
  void log(std::string_view) override {}
  void release_resolved(const download::ResolvedRelease&) override {}
  void progress(const download::ProgressReport&) override {}
};

class DeltaChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configuration_ = presentation::load_active_configuration().value();
    auto made = delta::make_delta(delta_test::release("6.0.2", kBase), delta_test::release("6.1.0", kNext));
    ASSERT_TRUE(made) << made.error();
    delta_bytes_ = made->bytes;
  }

  // The delta as the download stores it, for the registered 6.0.2 and the
  // release `version`; its full package is an update package of kNext.
  download::DownloadedInstaller stored(const std::string& bytes, const std::string& version = "6.1.0") {
    test_support::write_text(dir_.path() / "stored.delta", bytes);
    auto file = base::InputFile::open_locked(dir_.path() / "stored.delta");
    EXPECT_TRUE(file) << file.error();
    download::DownloadedInstaller out;
    out.release.version = version;
    out.path = dir_.path() / "stored.delta";
    out.file = std::make_shared<const base::InputFile>(std::move(*file));
    out.delta = download::DeltaOffer{"6.0.2", download::download_address("https://cdn.velmor.test/d").value(),
                                     bytes.size(), bundle::testing::hex_sha256(bytes)};
    out.full_package = [this, version](download::DownloadObserver&) -> base::Result<download::DownloadedInstaller> {
      ++full_packages_;
      return full_package(version);
    };
    return out;
  }

  base::Result<download::DownloadedInstaller> full_package(const std::string& version) {
    std::string tar;
    bundle::UpdatePackageWriter writer([&](std::span<const std::uint8_t> b) -> base::Status {
      tar.append(reinterpret_cast<const char*>(b.data()), b.size());
      return {};
    });
    EXPECT_TRUE(writer.begin(delta_test::manifest_json(version, kNext)));
    for (const auto& [path, bytes] : kNext) {
      EXPECT_TRUE(writer.add_file(path, bytes.size()));
      EXPECT_TRUE(writer.write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
    }
    EXPECT_TRUE(writer.finish());
    const auto path = dir_.path() / "full.tar.zst";
    bundle::testing::write_file(path, bundle::testing::zstd_compress(bundle::testing::Bytes(tar.begin(), tar.end())));
    auto file = base::InputFile::open_locked(path);
    if (!file) return base::fail(file.error());
    download::DownloadedInstaller out;
    out.release.version = version;
    out.path = path;
    out.file = std::make_shared<const base::InputFile>(std::move(*file));
    return out;
  }

  base::HeldDirectory installed(const Files& files) {
    for (const auto& [path, bytes] : files) test_support::write_text(app() / path, bytes);
    return base::HeldDirectory::open(app()).value();
  }
  std::filesystem::path app() const { return dir_.path() / "app"; }

  presentation::ApplicationConfiguration configuration_;
  std::string delta_bytes_;
  test_support::TempDirectory dir_{"delta-change"};
  int full_packages_ = 0;
};

// The stored delta becomes the installation's change: its manifest is the
// release's, and applied below the held directory it gives that release.
TEST_F(DeltaChangeTest, ADeltaForTheInstallationIsAppliedBelowTheHeldDirectory) {
  const auto artifact = examine_delta(stored(delta_bytes_), configuration_);
  ASSERT_TRUE(artifact) << artifact.error();
  EXPECT_EQ(artifact->source.kind, platform::PayloadSource::Kind::InPlaceChange);
  EXPECT_EQ(artifact->manifest.version, "6.1.0");
  EXPECT_EQ(artifact->total_size, kNext.at("velmor.exe").size() + 6 + 11);
  const auto root = installed(kBase);
  auto& change = *artifact->source.change;
  std::uint64_t written = 0;
  ASSERT_TRUE(change.apply(root, {}, [&](std::uint64_t w) {
    written = w;
    return base::Status{};
  }));
  EXPECT_TRUE(change.replaced_any());
  EXPECT_EQ(written, change.bytes_to_write());
  for (const auto& [path, bytes] : kNext) EXPECT_EQ(test_support::read_all(app() / path), bytes) << path;
  EXPECT_EQ(full_packages_, 0);
}

// A damaged base file is found before anything is written; the change then
// names the full package of the same release, examined as any download.
TEST_F(DeltaChangeTest, ADeltaThatDoesNotFitReplacesNothingAndNamesTheFullPackage) {
  const auto artifact = examine_delta(stored(delta_bytes_), configuration_);
  ASSERT_TRUE(artifact) << artifact.error();
  Files damaged = kBase;
  damaged["velmor.exe"][100] ^= 1;
  const auto root = installed(damaged);
  auto& change = *artifact->source.change;
  const auto applied = change.apply(root, {}, [](std::uint64_t) { return base::Status{}; });
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error(), "base file velmor.exe differs from the one the delta was made against");
  EXPECT_FALSE(change.replaced_any());
  EXPECT_EQ(test_support::read_all(app() / "velmor.exe"), damaged.at("velmor.exe"));
  EXPECT_FALSE(std::filesystem::exists(app() / "lib"));

  auto* fallback = dynamic_cast<FullPackageFallback*>(artifact->source.change.get());
  ASSERT_NE(fallback, nullptr);
  NullObserver observer;
  const auto full = fallback->full_package(observer);
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->source.kind, platform::PayloadSource::Kind::UpdatePackage);
  EXPECT_EQ(full->manifest.version, "6.1.0");
  EXPECT_EQ(full_packages_, 1);
}

// What is not a delta of this client's release is refused before install.
TEST_F(DeltaChangeTest, ADeltaThatIsNotTheReleasesIsRefused) {
  EXPECT_EQ(examine_delta(stored(delta_bytes_, "6.2.0"), configuration_).error(),
            "downloaded installer version differs from the update policy");
  const auto garbage = examine_delta(stored("VLMDELTA and nothing else"), configuration_);
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().starts_with("downloaded delta is unreadable: delta ")) << garbage.error();
  auto full = stored(delta_bytes_);
  full.delta.reset();
  EXPECT_EQ(examine_delta(full, configuration_).error(), "downloaded file is not a delta");
}

}  // namespace
}  // namespace velmor::app
