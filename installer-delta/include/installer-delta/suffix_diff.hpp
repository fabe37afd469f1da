#pragma once
// The suffix-diff patch: the base file's suffixes sorted, the new file
// covered by approximate matches into it. Its data in a delta record:
//
//   u64 control stream length, u64 difference stream length (both as stored)
//   control stream     zstd: per step, u64 add, u64 insert, i64 seek
//   difference stream  zstd: `add` bytes per step, each added (modulo 256) to
//                      the base byte under the cursor, the cursor moving on
//   extra stream       zstd, to the end of the data: `insert` bytes per step,
//                      written as they are; then the cursor moves by `seek`
//
// The cursor starts at the base file's first byte and never leaves it while
// bytes are added. Each stream is compressed with a window of at most
// 2^kSuffixStreamWindowLog bytes, so that the three decoders together hold
// less than one payload window.

#include <cstdint>

namespace velmor::delta {

inline constexpr int kSuffixStreamWindowLog = 23;
inline constexpr std::size_t kSuffixStepSize = 24;

}  // namespace velmor::delta
