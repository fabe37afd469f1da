#pragma once
// Compiled frames (asset_store.hpp's SequenceFrame) as surfaces. A sequence
// is decompressed as a whole (a few milliseconds) and the one used last is
// kept, so that an animation then only looks up its colours frame after frame.
// Sequences are static: the one kept is known by its address.

#include <cstdint>

#include "installer-base/result.hpp"
#include "installer-renderer/asset_store.hpp"
#include "installer-renderer/surface.hpp"

namespace velmor::renderer {

// The error text says what is wrong; the caller names the frame.
base::Result<Surface> decode_sequence_frame(const SequenceFrame& frame);

// How many times a sequence has been decompressed in this process.
std::uint64_t decompressed_sequence_count();

}  // namespace velmor::renderer
