/*
 * Runs whole downloads against the test servers: a signed policy names a file's address, size and
 * digest, and download_installer fetches, checks and stores that file. The fixture's publish step
 * must come first, because it writes both the file and the policy and remembers the digest from
 * which the stored names are built. Tests then download, read the result through its open handle,
 * and compare the observer's records, the server's request log and the directory's contents. Two
 * kinds of file are covered, update packages that may be reused and full installers that are
 * stored stripped, along with redirects, broken transfers, planted files and cancellation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../signed_policy.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/output_file.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/update_package_writer.hpp"
#include "installer-download/installer_download.hpp"
#include "test_network.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::download {
namespace {

using namespace std::chrono_literals;
using bundle::testing::Bytes;
using testing::RecordingObserver;
using testing::TestNetwork;
namespace fs = std::filesystem;

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Bytes that do not compress, the same every time.
std::string noise(std::size_t size) {
  // The fixed seed makes every call with the same size return the same bytes, so a package built
  // twice holds the same data.
  std::string out(size, '\0');
  std::uint32_t state = 12345;
  for (auto& c : out) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after a few
    // steps, which would let the data compress.
    c = static_cast<char>(state >> 24);
  }
  return out;
}

// A valid update package holding one file, some 200 KB on the wire.
Bytes update_package() {
  const std::vector<bundle::testing::File> files = {{"velmor.exe", noise(200000)}};
  std::string tar;
  // The writer hands over the archive piece by piece; the sink appends each piece, and the empty
  // Status tells the writer that it succeeded.
  bundle::UpdatePackageWriter writer([&](std::span<const std::uint8_t> b) -> base::Status {
    tar.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  });
  EXPECT_TRUE(writer.begin(bundle::testing::manifest_text(files)));
  // Each file is announced with its size before its bytes are written, and finish comes after the
  // last one. The archive is compressed only once it is complete.
  for (const auto& [path, data] : files) {
    EXPECT_TRUE(writer.add_file(path, data.size()));
    EXPECT_TRUE(writer.write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size())));
  }
  EXPECT_TRUE(writer.finish());
  return bundle::testing::zstd_compress(Bytes(tar.begin(), tar.end()));
}

// A full installer with an 8 KiB certificate table after its footer.
Bytes full_installer() {
  // The stripping test relies on the 8192 bytes at the end: it expects the stored file to be
  // exactly that much shorter.
  return bundle::testing::make_bundle(bundle::testing::make_pe(), Bytes(5000, 'p'), Bytes(8192, 'c'));
}

// The stored file as the install reads it: through the handle handed over
// (on Windows nobody else can even open it meanwhile).
std::string read_through(const DownloadedInstaller& stored) {
  // Works on a duplicate and seeks to the start first, so the result does not depend on where the
  // download left the position.
  auto file = stored.file->duplicate();
  EXPECT_TRUE(file);
  EXPECT_TRUE(file->seek(0));
  std::string out(file->length().value(), '\0');
  EXPECT_EQ(file->read_full(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size())).value(), out.size());
  return out;
}

// Holds what one test shares between publishing and downloading. The size and digest belong to the
// last published file, so paths and expected reports change with each publish call.
class InstallerDownloadTest : public ::testing::Test {
 protected:
  // Publishes `file` at the artifact host under `name`; the policy names
  // `address` (by default the file's own) with the file's size and digest.
  void publish(const Bytes& file, const std::string& name = "Setup.exe", std::string address = {}) {
    // The file is served unchanged, and size and digest are taken from the same bytes. A test that
    // wants a mismatch therefore has to ask the server for it through the address's query.
    net_.write("files/" + name, text_of(file));
    size_ = file.size();
    digest_ = bundle::testing::hex_sha256(text_of(file));
    if (address.empty()) address = "https://cdn.velmor.test/" + name;
    const std::string policy = testing::signed_policy("6.1.0", address, size_, digest_);
    // The policy travels as a string inside another JSON document, so its quotes are escaped;
    // newlines are dropped because a JSON string cannot hold them raw.
    std::string escaped;
    for (const char c : policy) {
      if (c == '"') escaped += '\\';
      if (c != '\n') escaped += c;
    }
    net_.write("policy.json", R"({"status": 200, "body": ")" + escaped + "\"}");
    // Reading the log also deletes it, so requests counted later belong to downloads made after
    // this call.
    net_.take_requests();
  }

  // Each call starts with an empty observer, so the records checked afterwards come from that
  // download alone. The returned value keeps the stored file open until it is destroyed or
  // overwritten.
  base::Result<DownloadedInstaller> download() {
    observer_ = {};
    DownloadRequest request{
        dir_.path() / "velmor-installer",
        {"0.0.0", false, "VelmorInstaller/6.0.2 (Windows NT unknown; Win64; x64; env=pro; mode=install)"},
        "https://api.velmor.test",
        "pro",
        testing::test_publisher_keys()};
    DownloadSetup setup;
    setup.trust_anchors = net_.root_pem();
    setup.timings = timings_;
    return download_installer(request, observer_, setup);
  }

  // The name is the published file's digest plus an extension: ".part" while receiving, then
  // ".tar.zst" for an update package or ".bin" for a stripped installer.
  fs::path stored(const std::string& extension) const {
    return dir_.path() / "velmor-installer" / (digest_ + extension);
  }

  // What the download directory holds, by name.
  std::vector<std::string> stored_names() const {
    std::vector<std::string> names;
    // The iterator throws if the directory does not exist, so this may be called only after a
    // download has created it. Names are sorted because the iteration order is unspecified.
    for (const auto& entry : fs::directory_iterator(dir_.path() / "velmor-installer")) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Counts each request that reached the artifact server, redirect hops included, and empties the
  // log. A second call without a download in between returns 0.
  std::size_t artifact_requests() {
    const auto lines = net_.take_requests();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find(R"("server": "artifacts")") != std::string::npos; });
  }

  TestNetwork net_;
  test_support::TempDirectory dir_{"download"};
  RecordingObserver observer_;
  Timings timings_;
  std::uint64_t size_ = 0;
  std::string digest_;
};

TEST_F(InstallerDownloadTest, AnUpdatePackageIsStoredAsReceivedAndReusedNextTime) {
  const auto package = update_package();
  publish(package);
  auto first = download();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, stored(".tar.zst"));
  EXPECT_EQ(first->release.version, "6.1.0");
  EXPECT_EQ(read_through(*first), text_of(package));
  // The single name also shows that the partial file is gone.
  EXPECT_EQ(stored_names(), std::vector<std::string>{digest_ + ".tar.zst"});
  ASSERT_FALSE(observer_.reports.empty());
  // The first report has the total but no received count, as nothing has arrived yet; the last one
  // has both equal to the file's size.
  EXPECT_EQ(observer_.reports.front(), (ProgressReport{std::nullopt, size_}));
  EXPECT_EQ(observer_.reports.back(), (ProgressReport{size_, size_}));
  ASSERT_EQ(observer_.releases.size(), 1u);
  EXPECT_EQ(observer_.lines.back(), "installer download verified: " + first->path.string());
  EXPECT_EQ(artifact_requests(), 1u);
  first = base::fail("released");  // the caller is done with it

  auto second = download();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->path, stored(".tar.zst"));
  // Reuse produces one report that is already complete, with no opening report lacking a received
  // count.
  EXPECT_EQ(observer_.reports, (std::vector<ProgressReport>{{size_, size_}}));
  EXPECT_EQ(observer_.lines.back(), "reusing verified installer download " + second->path.string());
  EXPECT_EQ(artifact_requests(), 0u);
}

// The stored installer keeps payload and footer at their offsets but never
// its executable or its signature; a stored one is not trusted next time.
TEST_F(InstallerDownloadTest, AFullInstallerIsStoredStrippedAndNeverReused) {
  const auto installer = full_installer();
  publish(installer);
  auto first = download();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->path, stored(".bin"));
  const auto bytes = read_through(*first);
  const auto image_size = bundle::testing::make_pe().size();
  ASSERT_EQ(bytes.size(), installer.size() - 8192);
  // The executable's range is overwritten with zeros rather than cut out, which is what keeps the
  // payload and footer behind it at their original offsets.
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + image_size, [](char c) { return c == 0; }));
  EXPECT_EQ(bytes.substr(image_size), text_of(installer).substr(image_size, bytes.size() - image_size));
  first = base::fail("released");
  // The first download's artifact request has not been counted yet; left in the log, it would make
  // the count below 2 instead of 1.
  net_.take_requests();

  auto second = download();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(artifact_requests(), 1u);
  EXPECT_NE(std::find(observer_.lines.begin(), observer_.lines.end(),
                      "discarding stored installer download " + stored(".bin").string() +
                          ": a stripped installer is downloaded again, never reused"),
            observer_.lines.end());
}

// A stored update package is trusted only for its whole-file digest: one
// changed on disk, or swapped for another file, is fetched again.
TEST_F(InstallerDownloadTest, AStoredPackageThatNoLongerMatchesIsDownloadedAgain) {
  const auto package = update_package();
  publish(package);
  // The result is a temporary, so its hold on the file ends with this statement and the test can
  // rewrite the file below.
  ASSERT_TRUE(download());
  auto changed = package;
  // Flipping one byte in the middle leaves the length as it was, so a size check alone could not
  // notice the change.
  changed[changed.size() / 2] ^= 0xFF;
  std::ofstream(stored(".tar.zst"), std::ios::binary | std::ios::trunc) << text_of(changed);
  net_.take_requests();
  auto again = download();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(artifact_requests(), 1u);
  EXPECT_EQ(read_through(*again), text_of(package));
}

// A link, a second name of another file or a stale file planted at the
// partial file's name is removed, never written through.
TEST_F(InstallerDownloadTest, WhatIsPlantedAtThePartialFileIsNotWrittenThrough) {
  const auto package = update_package();
  publish(package);
  ASSERT_TRUE(download());  // the private directory, made as the installer makes it
  const auto outside = dir_.path() / "outside.txt";
  // Each maker gets the path to create and the file it should lead to; the stale file ignores the
  // second. It returns false where the system cannot create such a thing.
  const struct {
    const char* kind;
    bool (*make)(const fs::path&, const fs::path&);
  } plants[] = {
      {"hard link", &test_support::make_hard_link},
      {"symbolic link", &test_support::make_file_symlink},
      {"stale file",
       [](const fs::path& at, const fs::path&) {
         test_support::write_text(at, "stale");
         return true;
       }},
  };
  int planted = 0;
  for (const auto& plant : plants) {
    // With the finished package still there, the download would reuse it and never touch the
    // partial file.
    fs::remove(stored(".tar.zst"));
    test_support::write_text(outside, "keep");
    // Only a link that really leads to the file shows anything (Wine's
    // symbolic links do not).
    if (!plant.make(stored(".part"), outside) || velmor::test_support::read_all(stored(".part")).empty()) {
      fs::remove(stored(".part"));
      continue;
    }
    ++planted;
    auto result = download();
    ASSERT_TRUE(result) << plant.kind << ": " << result.error();
    EXPECT_EQ(read_through(*result), text_of(package)) << plant.kind;
    EXPECT_EQ(velmor::test_support::read_all(outside), "keep") << plant.kind;
    // symlink_status looks at the link itself, so a link left behind counts as existing even if
    // its target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(stored(".part")))) << plant.kind;
  }
  // Guards against passing with every kind skipped. The stale file needs no link support.
  EXPECT_GE(planted, 1);
}

// The directory swapped for a link to somewhere else while the file is
// received: Windows refuses to rename the held directory; where it can be
// renamed, the file still ends up in the directory that was checked, and
// nothing reaches the link's target.
TEST_F(InstallerDownloadTest, ADirectorySwappedDuringTheTransferIsNotFollowed) {
  const auto package = update_package();
  publish(package);
  const auto directory = dir_.path() / "velmor-installer";
  const auto moved = dir_.path() / "moved";
  const auto outside = dir_.path() / "outside";
  fs::create_directories(outside);
  // Performs the swap from inside the progress callback, when the first received bytes are
  // reported. A report without a received count is taken as 0, and exchange clears the function
  // before running it, so it happens once.
  struct SwapOnFirstBytes : RecordingObserver {
    std::function<void()> swap;
    void progress(const ProgressReport& report) override {
      RecordingObserver::progress(report);
      if (report.received.value_or(0) > 0 && swap) std::exchange(swap, nullptr)();
    }
  } observer;
  // Set means that the rename failed. That is why Windows expects it to be true below, while
  // elsewhere the swap needs it to be clear.
  std::error_code renamed;
  bool swapped = false;
  observer.swap = [&] {
    fs::rename(directory, moved, renamed);
    swapped = !renamed && test_support::make_junction(directory, outside);
  };
  DownloadRequest request{
      directory, {"0.0.0", false, "ua"}, "https://api.velmor.test", "pro", testing::test_publisher_keys()};
  DownloadSetup setup;
  setup.trust_anchors = net_.root_pem();
  auto result = download_installer(request, observer, setup);
  ASSERT_TRUE(result) << result.error();
  // Read through the handle, since the returned path may by now lead through the link to the other
  // directory.
  EXPECT_EQ(read_through(*result), text_of(package));
  EXPECT_TRUE(fs::is_empty(outside));
#ifdef _WIN32
  EXPECT_TRUE(renamed) << "the download directory could be renamed while held";
  EXPECT_FALSE(swapped);
#else
  ASSERT_TRUE(swapped) << renamed.message();
  EXPECT_TRUE(fs::exists(moved / (digest_ + ".tar.zst")));
#endif
}

// Until the caller lets go, nobody can change or replace the verified file.
TEST_F(InstallerDownloadTest, TheVerifiedFileStaysHeld) {
  publish(update_package());
  auto held = download();
  ASSERT_TRUE(held) << held.error();
#ifdef _WIN32
  EXPECT_FALSE(base::OutputFile::create(held->path)) << "the verified file could be opened for writing";
  EXPECT_FALSE(base::remove_file(held->path)) << "the verified file could be deleted";
#endif
  std::array<std::uint8_t, 4> magic{};
  // Reading has to keep working while the file is held, through a duplicate of the holder's own
  // handle.
  auto duplicate = held->file->duplicate();
  ASSERT_TRUE(duplicate);
  ASSERT_TRUE(duplicate->seek(0));
  ASSERT_EQ(duplicate->read_full(magic).value(), 4u);
  EXPECT_EQ(magic, (std::array<std::uint8_t, 4>{0x28, 0xB5, 0x2F, 0xFD}));
}

TEST_F(InstallerDownloadTest, RedirectsAreFollowedUpToFiveTimes) {
  const auto package = update_package();
  // Five redirects and the final answer make six requests at the artifact server.
  publish(package, "Setup.exe", "https://cdn.velmor.test/Setup.exe?redirect=5");
  auto five = download();
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(artifact_requests(), 6u);
  five = base::fail("released");
  // The cases below publish the same bytes and so the same digest; a package still stored would be
  // reused without ever asking their addresses.
  fs::remove(stored(".tar.zst"));

  const struct {
    std::string address;
    std::string error;
  } cases[] = {
      {"https://cdn.velmor.test/Setup.exe?redirect=6", "installer download redirected too many times"},
      {"https://cdn.velmor.test/Setup.exe?location=", "installer download redirect has no location"},
      {"https://cdn.velmor.test/Setup.exe?location=http://cdn.velmor.test/Setup.exe",
       "download address must be HTTPS without credentials or fragment"},
      {"https://cdn.velmor.test/Setup.exe?status=404", "installer download returned HTTP 404"},
  };
  for (const auto& c : cases) {
    publish(package, "Setup.exe", c.address);
    EXPECT_EQ(download().error(), c.error) << c.address;
  }
}

// Whatever goes wrong, neither a partial nor a final file is left.
TEST_F(InstallerDownloadTest, BadTransfersLeaveNothingBehind) {
  const auto package = update_package();
  // Size and digest in the policy are right for the real file; the query makes the server
  // misbehave. "%2B1" is an encoded "+1", as a bare plus in a query may be read as a space. Only
  // the start of an error is compared where details of the failure follow.
  const struct {
    std::string options;
    std::string error;  // a prefix
  } cases[] = {
      {"length=%2B1", "installer download size differs from the update policy"},
      {"extra=1", "installer download is larger than the update policy"},
      {"flip=100", "installer download SHA-256 differs from the update policy"},
      {"truncate=5000", "installer download interrupted: "},
      {"chunked=1&truncate=5000", "installer download interrupted: "},
  };
  for (const auto& c : cases) {
    publish(package, "Setup.exe", "https://cdn.velmor.test/Setup.exe?" + c.options);
    const auto result = download();
    ASSERT_FALSE(result) << c.options;
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.options << ": " << result.error();
    // The directory itself remains after a failed download; only its contents must be gone.
    EXPECT_TRUE(stored_names().empty()) << c.options;
  }
  // The policy still comes from the trusted API host, so it is the artifact connection that fails
  // here, before any body is received.
  publish(package, "Setup.exe", "https://untrusted.velmor.test/Setup.exe");
  const auto untrusted = download();
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("installer download request failed: ")) << untrusted.error();
}

TEST_F(InstallerDownloadTest, FilesOfNeitherLayoutAndObstaclesAreReported) {
  // The certificate table's offset is the size before the 16 bytes are appended, so the table
  // starts right where the executable ends and no room is left for a payload. Size and digest
  // still match the policy; only the layout is refused.
  auto bare = bundle::testing::make_pe();
  bundle::testing::set_certificate_table(bare, static_cast<std::uint32_t>(bare.size()), 16);
  bare.resize(bare.size() + 16, 'c');
  publish(bare);
  EXPECT_EQ(download().error(), "installer download has no payload after its executable");

  const auto package = update_package();
  publish(package);
  // A directory occupies the final name, so the package cannot be put there. The check looks only
  // for the system error marker, as the number and wording differ between platforms.
  fs::create_directories(stored(".tar.zst"));
  const auto blocked = download();
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
}

TEST_F(InstallerDownloadTest, CancellingBeforeTheTransferEndsIt) {
  publish(update_package());
  // Cancels from the callback that announces the release, so the policy has already been accepted
  // when the flag is set. The fixture's download() always uses its own observer, hence the request
  // built by hand.
  struct CancelOnRelease : RecordingObserver {
    void release_resolved(const ResolvedRelease& r) override {
      RecordingObserver::release_resolved(r);
      cancelled = true;
    }
  } observer;
  DownloadRequest request{dir_.path() / "velmor-installer",
                          {"0.0.0", false, "ua"},
                          "https://api.velmor.test",
                          "pro",
                          testing::test_publisher_keys()};
  DownloadSetup setup;
  setup.trust_anchors = net_.root_pem();
  EXPECT_EQ(download_installer(request, observer, setup).error(), "installer download cancelled");
  EXPECT_TRUE(stored_names().empty());
}

}  // namespace
}  // namespace velmor::download
