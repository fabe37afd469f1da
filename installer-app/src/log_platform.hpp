#pragma once
// What the installer log needs from the operating system; one file per system.

#include <cstdint>

#include "installer-base/result.hpp"

namespace velmor::app::detail {

// Whole seconds since 1970 from the precise system clock; fails with
// "second time provided was later than self" before 1970.
base::Result<std::uint64_t> unix_seconds_now();

}  // namespace velmor::app::detail
