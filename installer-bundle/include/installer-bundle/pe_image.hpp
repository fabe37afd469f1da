#pragma once
// The PE structure around an appended payload.

#include <cstdint>
#include <span>

#include "installer-base/result.hpp"

namespace velmor::bundle {

inline constexpr std::size_t kMaxPeHeaderBytes = 65536;

struct PeBounds {
  std::uint64_t image_end = 0;   // end of the headers and section data
  std::uint64_t region_end = 0;  // where the certificate table starts, else the file length
};

// `header` holds the first bytes of the file (at most 64 KiB); `file_length`
// is the whole file's. Fails with the first structural rule broken.
base::Result<PeBounds> check_pe_image(std::span<const std::uint8_t> header, std::uint64_t file_length);

}  // namespace velmor::bundle
