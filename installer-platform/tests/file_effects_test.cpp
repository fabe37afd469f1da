#include "installer-platform/file_effects.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "files_only_effects.hpp"
#include "installer-base/os_string.hpp"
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
  // The manifest comes from the same name and content as the entry written below, so what it says
  // of the file agrees with what the tar carries.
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
  // The sink has received the whole tar only once finish() has returned, so compression waits
  // until here.
  return bundle::testing::zstd_compress(Bytes(tar.begin(), tar.end()));
}

using testing::FilesOnly;

// A full installer in `dir` whose payload archive (`magic`) lists `files`
// and carries those of them that `carried` names (all when unset), and the
// request that installs it into "installed" there.
InstallRequest bundle_request(const fs::path& dir, const std::vector<bundle::testing::File>& files,
                              std::string_view magic, const std::vector<std::string>& carried = {}) {
  std::vector<bundle::testing::Entry> entries = {
      {std::string(bundle::kManifestEntryName), bundle::testing::manifest_text(files), {}}};
  for (const auto& [path, data] : files) {
    if (carried.empty() || std::ranges::find(carried, path) != carried.end()) entries.push_back({path, data, {}});
  }
  const auto installer = dir / "Setup.exe";
  bundle::testing::write_file(
      installer, bundle::testing::make_bundle(bundle::testing::make_pe(),
                                              bundle::testing::zstd_compress(bundle::testing::archive_bytes(
                                                  magic, static_cast<std::uint32_t>(entries.size()), entries))));
  InstallRequest request;
  request.source = {PayloadSource::Kind::Bundle, installer, nullptr, std::nullopt};
  request.manifest = bundle::parse_manifest(bundle::testing::manifest_text(files)).value().manifest;
  request.install_directory = dir / "installed";
  return request;
}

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
  request.source = {PayloadSource::Kind::UpdatePackage, path, file, std::nullopt};
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text({{"velmor.exe", "verified client"}}));
  ASSERT_TRUE(manifest);
  request.manifest = manifest->manifest;
  request.install_directory = dir.path() / "installed";
  FilesOnly effects;
  auto payload = effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; });
  ASSERT_TRUE(payload) << payload.error();
  ASSERT_TRUE(effects.create_directory(request.install_directory));
  auto hooks = default_placement_hooks();
  auto placed = effects.place_files(request, hooks, [](std::uint64_t) { return base::Status{}; });
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(test_support::read_all(request.install_directory / "velmor.exe"), "verified client");
}

// A change is applied below the directory the installation holds, its
// bytes written move the bar over the manifest's whole size, and each file
// it replaces is recorded (the access rule on Windows) as a placed one is.
TEST(FileEffects, AChangeIsAppliedBelowTheHeldDirectory) {
  struct Change final : InPlaceChange {
    std::string seen;
    std::uint32_t access = 0;
    std::uint64_t bytes_to_write() const override { return 40; }
    base::Status apply(const base::HeldDirectory& root, const ChangeHooks& hooks,
                       const std::function<base::Status(std::uint64_t)>& written) override {
      seen = test_support::read_all(root.path() / "velmor.exe");
      access = hooks.file_access;
      if (auto s = hooks.before_replace("velmor.exe"); !s) return s;
      if (auto s = written(10); !s) return s;
      auto file = root.create_file("velmor.exe.delta-new", false, hooks.file_access);
      if (!file) return base::fail(file.error().text);
      hooks.replaced("velmor.exe", *file);
      return written(40);
    }
    bool replaced_any() const override { return true; }
  };
  struct Recorder final : PlacementRecorder {
    std::vector<std::string> recorded;
    std::uint32_t access() const override { return 0x40000; }
    bool record_in_place(std::intptr_t) override { return false; }
    void record(const bundle::PayloadFile& file, const RecordSubject& subject,
                const std::function<void(std::string_view)>&) override {
      if (subject.written) recorded.push_back(file.path);
    }
  };
  struct Recording final : FilesOnly {
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    void prepare_placement(PlacementHooks& hooks, const base::HeldDirectory&) override { hooks.recorder = recorder; }
  };
  test_support::TempDirectory dir("file-effects");
  test_support::write_text(dir.path() / "installed" / "velmor.exe", "ooo");
  auto change = std::make_shared<Change>();
  InstallRequest request;
  request.source.kind = PayloadSource::Kind::InPlaceChange;
  request.source.change = change;
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text({{"velmor.exe", std::string(200, 'n')}}));
  ASSERT_TRUE(manifest);
  request.manifest = manifest->manifest;
  request.install_directory = dir.path() / "installed";
  Recording effects;
  ASSERT_TRUE(effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; }));
  ASSERT_TRUE(effects.create_directory(request.install_directory));
  std::vector<std::uint64_t> reported;
  ASSERT_TRUE(effects.place_files(request, default_placement_hooks(), [&](std::uint64_t done) {
    reported.push_back(done);
    return base::Status{};
  }));
  EXPECT_EQ(change->seen, "ooo");
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{50, 200}));
  EXPECT_EQ(effects.extractions, 0);
  EXPECT_EQ(change->access, 0x40000u);
  EXPECT_EQ(effects.recorder->recorded, std::vector<std::string>{"velmor.exe"});
}

// A full package installed by an update removes what a change killed
// before its renames left beside the targets, and says so.
TEST(FileEffects, AnUpdateRemovesWhatAnInterruptedChangeLeft) {
  const std::vector<bundle::testing::File> files = {{"velmor.exe", "MZ client"}, {"bin/core.dll", "core"}};
  for (const bool update : {true, false}) {
    test_support::TempDirectory dir("file-effects");
    auto request = bundle_request(dir.path(), files, bundle::kArchiveMagicV1);
    request.choices.in_place_update = update;
    test_support::write_text(request.install_directory / "bin" / "core.dll.delta-new", "left");
    auto manifest = bundle::parse_manifest(bundle::testing::manifest_text(files));
    ASSERT_TRUE(manifest);
    FilesOnly effects;
    ASSERT_TRUE(effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; }));
    ASSERT_TRUE(effects.create_directory(request.install_directory));
    std::vector<std::string> lines;
    auto hooks = default_placement_hooks();
    hooks.log = [&](std::string_view line) { lines.emplace_back(line); };
    ASSERT_TRUE(effects.place_files(request, hooks, [](std::uint64_t) { return base::Status{}; }));
    EXPECT_EQ(fs::exists(request.install_directory / "bin" / "core.dll.delta-new"), !update);
    const auto said = std::ranges::count_if(
        lines, [](const std::string& l) { return l.starts_with("removed what an interrupted update left: "); });
    EXPECT_EQ(said, update ? 1 : 0);
  }
}

// A repair hashes the installation first and decodes the payload only when
// some file is not as the manifest says; then it writes just those.
TEST(FileEffects, ARepairDecodesThePayloadOnlyForWhatDiffers) {
  const std::vector<bundle::testing::File> files = {
      {"velmor.exe", "MZ client"}, {"bin/core.dll", std::string(300000, 'c')}, {"empty.txt", ""}};
  test_support::TempDirectory dir("file-effects");
  auto request = bundle_request(dir.path(), files, bundle::kArchiveMagicV1);
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text(files));
  ASSERT_TRUE(manifest);
  const auto core = request.install_directory / "bin" / "core.dll";

  struct Case {
    const char* name;
    std::function<void()> change;
    int extractions;
    std::vector<std::string> skipped;
  } cases[] = {
      {"fresh", [] {}, 1, {}},
      {"unchanged", [] {}, 0, {"velmor.exe", "bin/core.dll", "empty.txt"}},
      {"damaged",
       [&] { test_support::write_text(core, std::string(299999, 'c') + "X"); },
       1,
       {"velmor.exe", "empty.txt"}},
      {"missing", [&] { fs::remove(core); }, 1, {"velmor.exe", "empty.txt"}},
      {"other size", [&] { test_support::write_text(core, "short"); }, 1, {"velmor.exe", "empty.txt"}},
      {"empty file missing",
       [&] { fs::remove(request.install_directory / "empty.txt"); },
       1,
       {"velmor.exe", "bin/core.dll"}},
  };
  for (const auto& c : cases) {
    c.change();
    std::vector<std::string> skipped;
    auto hooks = default_placement_hooks();
    hooks.log = [&](std::string_view line) {
      if (line.starts_with("unchanged program file skipped: path=")) skipped.emplace_back(line.substr(37));
    };
    FilesOnly effects;
    auto payload = effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; });
    ASSERT_TRUE(payload) << payload.error();
    ASSERT_TRUE(effects.create_directory(request.install_directory));
    std::uint64_t last = 0;
    auto placed = effects.place_files(request, hooks, [&](std::uint64_t written) {
      EXPECT_GE(written, last) << c.name;
      last = written;
      return base::Status{};
    });
    ASSERT_TRUE(placed) << c.name << ": " << placed.error();
    EXPECT_EQ(effects.extractions, c.extractions) << c.name;
    EXPECT_EQ(skipped, c.skipped) << c.name;
    EXPECT_EQ(last, manifest->total_size) << c.name;
    for (const auto& [path, data] : files) {
      EXPECT_EQ(test_support::read_all(request.install_directory / base::utf8_to_os(path)), data) << c.name;
    }
  }
}

// A payload packed with only some files patches an installation that holds
// the others: whatever it leaves out that is not installed as its manifest
// says is named in the log, and the rest is placed.
TEST(FileEffects, APayloadThatLeavesFilesOutNamesThoseNotInstalled) {
  const std::vector<bundle::testing::File> files = {
      {"velmor.exe", "MZ client"}, {"bin/core.dll", "core"}, {"data/a.bin", "aaaa"}};
  test_support::TempDirectory dir("file-effects");
  auto request = bundle_request(dir.path(), files, bundle::kArchiveMagicV2, {"velmor.exe"});
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text(files));
  ASSERT_TRUE(manifest);
  const auto installed = [&](std::string_view path) { return request.install_directory / base::utf8_to_os(path); };

  const struct {
    const char* name;
    std::function<void()> before;
    std::vector<std::string> warnings;
  } cases[] = {
      {"fresh",
       [] {},
       {"install warning: payload leaves out bin/core.dll: not installed",
        "install warning: payload leaves out data/a.bin: not installed"}},
      {"patching an installation that holds them",
       [&] {
         test_support::write_text(installed("bin/core.dll"), "core");
         test_support::write_text(installed("data/a.bin"), "aaaa");
       },
       {}},
      {"one of them changed",
       [&] { test_support::write_text(installed("data/a.bin"), "bbbb"); },
       {"install warning: payload leaves out data/a.bin: the installed file differs from its manifest"}},
  };
  for (const auto& c : cases) {
    c.before();
    std::vector<std::string> warnings;
    auto hooks = default_placement_hooks();
    hooks.log = [&](std::string_view line) {
      if (line.starts_with("install warning: ")) warnings.emplace_back(line);
    };
    FilesOnly effects;
    ASSERT_TRUE(effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; }))
        << c.name;
    ASSERT_TRUE(effects.create_directory(request.install_directory)) << c.name;
    auto placed = effects.place_files(request, hooks, [](std::uint64_t) { return base::Status{}; });
    ASSERT_TRUE(placed) << c.name << ": " << placed.error();
    EXPECT_EQ(warnings, c.warnings) << c.name;
    EXPECT_EQ(test_support::read_all(installed("velmor.exe")), "MZ client") << c.name;
  }
}

// The footer read again at install time must bound the payload whose
// signature was verified at start-up, or nothing of it is installed.
TEST(FileEffects, OnlyThePayloadWhoseSignatureWasVerifiedIsOpened) {
  const std::vector<bundle::testing::File> files = {{"velmor.exe", "MZ client"}};
  std::vector<bundle::testing::Entry> entries = {
      {std::string(bundle::kManifestEntryName), bundle::testing::manifest_text(files), {}}};
  for (const auto& [path, data] : files) entries.push_back({path, data, {}});
  test_support::TempDirectory dir("file-effects");
  const auto installer = dir.path() / "Setup.exe";
  bundle::testing::write_file(
      installer, bundle::testing::make_bundle(bundle::testing::make_pe(),
                                              bundle::testing::zstd_compress(bundle::testing::archive_bytes(
                                                  bundle::kArchiveMagicV1, 2, entries))));
  auto file = base::InputFile::open(installer);
  ASSERT_TRUE(file);
  const auto footer = bundle::read_bundle_footer(*file).value().value();
  auto manifest = bundle::parse_manifest(bundle::testing::manifest_text(files));
  ASSERT_TRUE(manifest);
  InstallRequest request;
  request.manifest = manifest->manifest;
  auto other_digest = footer;
  other_digest.digest[0] ^= 1;
  auto other_length = footer;
  other_length.payload_length -= 1;
  for (const auto& [signed_location, error] :
       {std::pair(footer, ""), std::pair(other_digest, "installer payload differs from the one its signature covers"),
        std::pair(other_length, "installer payload differs from the one its signature covers")}) {
    request.source = {PayloadSource::Kind::Bundle, installer, nullptr, signed_location};
    FilesOnly effects;
    auto opened = effects.open_payload(request, manifest->total_size, [](auto, auto) { return base::Status{}; });
    EXPECT_EQ(opened ? "" : opened.error(), error);
  }
}

}  // namespace
}  // namespace velmor::platform
