#pragma once
// The client started after a successful silent install whose options ask
// for it. Its failure is only a warning: the install stands.

#include <filesystem>
#include <functional>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-base/tri_state.hpp"

namespace velmor::app {

// Starts `program` with `start` when `launch` is Yes and logs the result.
void launch_after_silent_install(base::TriState launch, const std::filesystem::path& program,
                                 const std::function<base::Status(const std::filesystem::path& program)>& start,
                                 const std::function<void(std::string_view line)>& log);

}  // namespace velmor::app
