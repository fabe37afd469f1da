#pragma once
// The installer payload archive, the container a full installer carries:
//   magic ("VELMORP1": every manifest file; "VELMORP2": a subset of them),
//   entry count (u32, the manifest's entry included),
//   then per entry: path length (u32), data size (u64), path (UTF-8), data;
// the manifest's entry first. Integers are little-endian.

#include <cstdint>
#include <string_view>

namespace velmor::bundle {

inline constexpr std::string_view kArchiveMagicV1 = "VELMORP1";
inline constexpr std::string_view kArchiveMagicV2 = "VELMORP2";
inline constexpr std::uint32_t kMaxArchiveEntries = 100001;
inline constexpr std::uint32_t kMaxArchivePathLength = 32768;

}  // namespace velmor::bundle
