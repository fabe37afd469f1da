#pragma once
// The system's folder picker: only existing file-system folders.

#include <filesystem>
#include <optional>

#include "installer-base/result.hpp"

namespace velmor::ui {

// Owned by the thread's active window, which stays disabled while the picker
// shows. Nothing when the user cancelled; errors name the failed call.
base::Result<std::optional<std::filesystem::path>> pick_folder();

}  // namespace velmor::ui
