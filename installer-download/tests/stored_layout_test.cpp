#include "installer-download/stored_layout.hpp"

#include <gtest/gtest.h>

#include "installer-bundle-test/fixtures.hpp"

namespace velmor::download {
namespace {

using bundle::testing::Bytes;

struct Stored {
  base::Status status;
  Bytes bytes;
  Layout layout = Layout::Undecided;
  std::uint64_t image_end = 0;
};

// The file fed in pieces of `piece` bytes, as a transfer would.
Stored store(const Bytes& file, std::size_t piece) {
  Stored out;
  StoredLayout layout(file.size(), [&](std::span<const std::uint8_t> b) -> base::Status {
    out.bytes.insert(out.bytes.end(), b.begin(), b.end());
    return {};
  });
  for (std::size_t at = 0; at < file.size() && out.status; at += piece) {
    out.status = layout.take(std::span(file).subspan(at, std::min(piece, file.size() - at)));
  }
  out.layout = layout.layout();
  out.image_end = layout.image_end();
  return out;
}

TEST(StoredLayout, AnUpdatePackageIsStoredByteForByte) {
  const auto package = bundle::testing::zstd_compress(Bytes(100000, 'x'));
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{70000}}) {
    const auto stored = store(package, piece);
    ASSERT_TRUE(stored.status) << stored.status.error();
    EXPECT_EQ(stored.layout, Layout::UpdatePackage);
    EXPECT_EQ(stored.bytes, package);
  }
}

// The image is zeros, the payload and footer stay where they were, and the
// certificate table is gone.
TEST(StoredLayout, AFullInstallerIsStrippedOfImageAndCertificate) {
  bundle::testing::PeShape shape;
  shape.image_size = 0x11000;  // the image check's 64 KiB window ends inside the image
  shape.section_size = 0x10E00;
  const auto image = bundle::testing::make_pe(shape);
  const Bytes payload(5000, 'p');
  const auto published = bundle::testing::make_bundle(image, payload, Bytes(8192, 'c'));
  for (const std::size_t piece : {std::size_t{7}, std::size_t{65536}, published.size()}) {
    const auto stored = store(published, piece);
    ASSERT_TRUE(stored.status) << stored.status.error();
    EXPECT_EQ(stored.layout, Layout::FullInstaller);
    EXPECT_EQ(stored.image_end, image.size());
    ASSERT_EQ(stored.bytes.size(), published.size() - 8192);
    EXPECT_TRUE(std::all_of(stored.bytes.begin(), stored.bytes.begin() + image.size(), [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::equal(stored.bytes.begin() + image.size(), stored.bytes.end(), published.begin() + image.size()));
  }
}

TEST(StoredLayout, FilesOfNeitherLayoutAreRefused) {
  auto image = bundle::testing::make_pe();
  // The sections end where the certificate table starts: nothing in between.
  auto bare = image;
  bundle::testing::set_certificate_table(bare, static_cast<std::uint32_t>(bare.size()), 16);
  bare.resize(bare.size() + 16, 'c');
  EXPECT_EQ(store(bare, 100).status.error(), "installer download has no payload after its executable");
  // No zstd magic and no PE image.
  const auto other = store(Bytes(3000, 'z'), 100);
  ASSERT_FALSE(other.status);
  EXPECT_FALSE(other.status.error().empty());
  EXPECT_TRUE(other.bytes.empty());
}

TEST(StoredLayout, AWriteFailureEndsTheTransfer) {
  StoredLayout layout(
      8, [](std::span<const std::uint8_t>) -> base::Status { return base::fail("disk full (os error 112)"); });
  const Bytes package = {0x28, 0xB5, 0x2F, 0xFD, 1, 2, 3, 4};
  EXPECT_EQ(layout.take(package).error(), "disk full (os error 112)");
}

}  // namespace
}  // namespace velmor::download
