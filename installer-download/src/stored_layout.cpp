/*
 * Decides from the start of a download how it is stored, then streams it to the writer. take holds
 * bytes back until decide can choose a layout, after which pass handles the held bytes and each
 * later chunk. An update package is written unchanged; a full installer has its executable
 * replaced by as many zeros, so the payload keeps its offset, and the bytes after the region end
 * are dropped.
 */
#include "installer-download/stored_layout.hpp"

#include <algorithm>
#include <array>

#include "installer-bundle/pe_image.hpp"
#include "installer-bundle/update_package.hpp"

namespace velmor::download {

namespace {

constexpr std::size_t kHeaderLimit = 65536;
constexpr std::size_t kZeroBlock = 65536;

}  // namespace

StoredLayout::StoredLayout(std::uint64_t published_size, Writer write)
    : size_(published_size), write_(std::move(write)) {}

base::Status StoredLayout::take(std::span<const std::uint8_t> bytes) {
  if (layout_ != Layout::Undecided) return pass(bytes);
  header_.insert(header_.end(), bytes.begin(), bytes.end());
  // A file shorter than 64 KiB is awaited whole: with a size of 1000, 1000 bytes are enough.
  const auto needed = std::min<std::uint64_t>(size_, kHeaderLimit);
  if (!bundle::starts_with_zstd_magic(header_) && header_.size() < needed) return {};
  if (auto decided = decide(); !decided) return decided;
  std::vector<std::uint8_t> held;
  // The held bytes leave header_ before they are passed on, including those beyond the first 64
  // KiB.
  held.swap(header_);
  return pass(held);
}

base::Status StoredLayout::decide() {
  if (bundle::starts_with_zstd_magic(header_)) {
    layout_ = Layout::UpdatePackage;
    return {};
  }
  // The image check reads at most the first 64 KiB; more may have arrived.
  const auto head = std::span<const std::uint8_t>(header_).first(std::min(header_.size(), kHeaderLimit));
  auto bounds = bundle::check_pe_image(head, size_);
  if (!bounds) return base::fail(bounds.error());
  // At least one payload byte must lie between the executable and the region end.
  if (bounds->image_end == 0 || bounds->image_end >= bounds->region_end) {
    return base::fail("installer download has no payload after its executable");
  }
  image_end_ = bounds->image_end;
  region_end_ = bounds->region_end;
  layout_ = Layout::FullInstaller;
  return {};
}

base::Status StoredLayout::pass(std::span<const std::uint8_t> bytes) {
  if (layout_ == Layout::UpdatePackage) {
    offset_ += bytes.size();
    return write_(bytes);
  }
  static const std::array<std::uint8_t, kZeroBlock> zeros{};
  // A chunk may cross a border. With image_end_ 100000 and offset_ 90000, a chunk of 20000 bytes
  // becomes 10000 zeros and then 10000 bytes of payload.
  while (!bytes.empty()) {
    if (offset_ < image_end_) {
      // The executable never reaches the disk: zeros in its place.
      const auto n =
          static_cast<std::size_t>(std::min<std::uint64_t>({image_end_ - offset_, bytes.size(), kZeroBlock}));
      if (auto written = write_(std::span(zeros).first(n)); !written) return written;
      offset_ += n;
      bytes = bytes.subspan(n);
    } else if (offset_ < region_end_) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(region_end_ - offset_, bytes.size()));
      if (auto written = write_(bytes.first(n)); !written) return written;
      offset_ += n;
      bytes = bytes.subspan(n);
    } else {
      offset_ += bytes.size();  // the certificate table is not stored
      return {};
    }
  }
  return {};
}

}  // namespace velmor::download
