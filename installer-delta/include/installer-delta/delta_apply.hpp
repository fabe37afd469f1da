#pragma once
// Applying one record of a delta: the new file's bytes streamed into a
// destination, checked against the new manifest as they are written.

#include <cstdint>
#include <span>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

// Writes the file that `record` (one of delta.records) makes into `out`,
// reading its data through `delta_file` (the file read_delta read) and its
// base file through `base`: the whole base file, mapped (base::MappedFile)
// from a handle that keeps it from changing; empty for a whole-file record.
// Unchanged records stream the base file as they do copies.
//
// Fails, after out.discard() once anything was written, with
// "delta file PATH: ..." when the base file's size or SHA-256 is not the
// record's (before anything is written), the data is damaged or reads
// outside the base file, or the bytes made are not the manifest's size and
// SHA-256. Memory: the data's decoding window (at most the payload decoder's
// limit) and a few buffers of 1 MiB beside the mapped base file.
base::Status apply_file(const Delta& delta, const Record& record, base::InputFile& delta_file,
                        std::span<const std::uint8_t> base, bundle::Destination& out);

}  // namespace velmor::delta
