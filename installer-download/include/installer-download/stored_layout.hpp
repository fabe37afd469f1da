#pragma once
// How a published file is stored: an update package byte for byte; a full
// installer stripped, its executable image written as zeros and its
// certificate table cut off, so that the payload and footer keep their
// offsets but the stored file can never run.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::download {

enum class Layout { Undecided, UpdatePackage, FullInstaller };

class StoredLayout {
 public:
  using Writer = std::function<base::Status(std::span<const std::uint8_t> bytes)>;

  // `published_size` is the policy's size of the whole file.
  StoredLayout(std::uint64_t published_size, Writer write);

  // The next bytes of the file. The first ones are held until the layout is
  // decided: the zstd magic, or min(size, 64 KiB) bytes for the image check.
  // Errors: the image check's own, "installer download has no payload after
  // its executable", or the writer's.
  base::Status take(std::span<const std::uint8_t> bytes);

  Layout layout() const { return layout_; }
  // Full installer only: where the image ends and where the stored file ends.
  std::uint64_t image_end() const { return image_end_; }
  std::uint64_t region_end() const { return region_end_; }

 private:
  base::Status decide();
  base::Status pass(std::span<const std::uint8_t> bytes);

  std::uint64_t size_;
  Writer write_;
  Layout layout_ = Layout::Undecided;
  std::vector<std::uint8_t> header_;
  std::uint64_t offset_ = 0;  // of the next byte passed through the filter
  std::uint64_t image_end_ = 0;
  std::uint64_t region_end_ = 0;
};

}  // namespace velmor::download
