/*
 * Finds a payload appended to a file by working back from the end: in a PE image the searched
 * region ends where check_pe_image says, in other files at the file's length. The footer in the
 * last bytes of that region gives the payload's place and digest, and whatever lies between
 * payload and footer must be one signature block. Locating a bundle does not hash its payload;
 * verify_bundle_digest does that from the location found. encode_bundle_footer writes the layout
 * that read_bundle loads, so the two must change together.
 */
#include "installer-bundle/bundle_footer.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "installer-base/byte_order.hpp"
#include "installer-base/file_digest.hpp"
#include "installer-bundle/pe_image.hpp"

namespace velmor::bundle {

namespace {

constexpr const char kInvalidBounds[] = "installer bundle footer has invalid bounds";

// Reads exactly buffer.size() bytes at `offset`.
base::Status read_at(base::InputFile& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
  if (auto s = file.seek(offset); !s) return s;
  auto n = file.read_full(buffer);
  if (!n) return base::fail(n.error());
  // A short read is a failure here because callers go on to parse the whole buffer.
  if (*n != buffer.size()) return base::fail("unexpected end of file");
  return {};
}

}  // namespace

// An empty optional means there is no bundle: the region is too short for a footer, or the magic
// is absent. Once the magic matches, bad bounds or a bad block are errors instead.
base::Result<std::optional<FoundBundle>> read_bundle(base::InputFile& file) {
  const auto length = file.length();
  if (!length) return base::fail(length.error());
  std::uint64_t region_end = *length;
  bool pe = *length < 2;  // too small to tell: the PE check reports it
  if (!pe) {
    std::uint8_t mz[2];
    if (auto s = read_at(file, 0, mz); !s) return base::fail(s.error());
    pe = mz[0] == 'M' && mz[1] == 'Z';
  }
  if (pe) {
    std::vector<std::uint8_t> header(static_cast<std::size_t>(std::min<std::uint64_t>(*length, kMaxPeHeaderBytes)));
    if (auto s = read_at(file, 0, header); !s) return base::fail(s.error());
    auto bounds = check_pe_image(header, *length);
    if (!bounds) return base::fail(bounds.error());
    region_end = bounds->region_end;
  }
  // Guards the unsigned subtraction below, which would wrap to a huge offset for a smaller region.
  if (region_end < kFooterSize) return std::optional<FoundBundle>();

  std::array<std::uint8_t, kFooterSize> footer{};
  if (auto s = read_at(file, region_end - kFooterSize, footer); !s) return base::fail(s.error());
  if (std::memcmp(footer.data(), kBundleMagic.data(), kBundleMagic.size()) != 0) return std::optional<FoundBundle>();

  FoundBundle found;
  auto& location = found.location;
  location.payload_offset = base::load_le64(footer.data() + 16);
  location.payload_length = base::load_le64(footer.data() + 24);
  std::copy_n(footer.data() + 32, 32, location.digest.begin());
  const auto end = location.payload_offset + location.payload_length;
  const auto footer_start = region_end - kFooterSize;
  // The sum can wrap: offset 2^64 - 8 with length 16 gives an end of 8, which is below the offset
  // and so refused.
  if (end < location.payload_offset || end > footer_start) return base::fail(kInvalidBounds);
  if (end == footer_start) return std::optional<FoundBundle>(std::move(found));
  // Whatever lies between must be a signature block, read whole.
  const auto gap = footer_start - end;
  // Limits the allocation that follows. A payload ending at 4888 before a footer at 5000 leaves
  // 112 bytes, which fits a 24-byte header, a version padded to 8 and one 80-byte signature entry.
  if (gap > kMaxSignatureBlockSize) return base::fail(kInvalidBounds);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(gap));
  if (auto s = read_at(file, end, block); !s) return base::fail(s.error());
  if (!starts_like_signature_block(block)) return base::fail(kInvalidBounds);
  auto signatures = decode_signature_block(block);
  if (!signatures) return base::fail(signatures.error());
  found.signatures = std::move(*signatures);
  return std::optional<FoundBundle>(std::move(found));
}

// Drops the signatures but not their checks: a malformed block between payload and footer fails
// here too.
base::Result<std::optional<BundleLocation>> read_bundle_footer(base::InputFile& file) {
  auto found = read_bundle(file);
  if (!found) return base::fail(found.error());
  if (!*found) return std::optional<BundleLocation>();
  return std::optional<BundleLocation>((*found)->location);
}

std::array<std::uint8_t, kFooterSize> encode_bundle_footer(const BundleLocation& location) {
  std::array<std::uint8_t, kFooterSize> footer{};
  std::memcpy(footer.data(), kBundleMagic.data(), kBundleMagic.size());
  base::store_le64(footer.data() + 16, location.payload_offset);
  base::store_le64(footer.data() + 24, location.payload_length);
  std::copy(location.digest.begin(), location.digest.end(), footer.begin() + 32);
  return footer;
}

// Hashes the payload through a buffer of at most 1 MiB. The progress callback, if set, first gets
// 0, and a failure from that call ends the check before anything is read; later calls get the
// running byte count.
base::Status verify_bundle_digest(base::InputFile& file, const BundleLocation& location,
                                  const VerifyProgress& progress) {
  constexpr std::size_t kReadBufferSize = 1048576;
  if (auto s = file.seek(location.payload_offset); !s) return s;
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(kReadBufferSize, location.payload_length)));
  std::uint64_t done = 0;
  if (progress) {
    if (auto s = progress(done); !s) return s;
  }
  // A short file ends the read early: its digest cannot match.
  auto digest = base::read_and_hash(
      file, buffer,
      [&](std::span<const std::uint8_t> piece) -> base::Status {
        done += piece.size();
        return progress ? progress(done) : base::Status{};
      },
      location.payload_length);
  if (!digest) return base::fail(digest.error());
  if (*digest != location.digest) return base::fail("installer bundle hash mismatch");
  return {};
}

}  // namespace velmor::bundle
