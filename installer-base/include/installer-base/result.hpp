#pragma once
// Errors are values: one line of text that travels up unchanged.

#include <expected>
#include <string>
#include <utility>

namespace velmor::base {

template <class T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

// Shorthand for `return std::unexpected(text)` in functions returning Result.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace velmor::base
