#pragma once
#include <span>

#include "checked_output.hpp"
#include "installer-base/input_file.hpp"
#include "installer-delta/delta_format.hpp"

namespace velmor::delta {

// Applies a suffix-diff record's data (suffix_diff.hpp) to `base`.
base::Status apply_suffix_diff(const Record& record, base::InputFile& delta_file, std::span<const std::uint8_t> base,
                               CheckedOutput& out);

}  // namespace velmor::delta
