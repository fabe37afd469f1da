#pragma once
// The update package: a tar archive in a zstd stream, its first entry the
// payload manifest, then every file named with this prefix before its
// manifest path (a name without the prefix is read as the path itself).

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmor::bundle {

inline constexpr std::string_view kUpdatePackageFilesPrefix = "__installer/files/";

// The first bytes of a zstd frame, which every update package starts with.
inline constexpr std::array<std::uint8_t, 4> kZstdFrameMagic = {0x28, 0xB5, 0x2F, 0xFD};

inline bool starts_with_zstd_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kZstdFrameMagic.size() &&
         std::equal(kZstdFrameMagic.begin(), kZstdFrameMagic.end(), bytes.begin());
}

}  // namespace velmor::bundle
