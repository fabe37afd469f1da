#pragma once
// File-system changes made with the system's own calls, so that a failure
// reads as the system's text with its "(os error N)", and a link is never
// followed where an elevated installer must not go.

#include <filesystem>
#include <optional>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::base {

// "reparse points are not allowed: " + path
std::string link_refused_text(const std::filesystem::path& path);
// Whether `text` is a link_refused_text.
bool is_link_refusal(std::string_view text);

// Creates `path` and its missing ancestors.
Status make_directories(const std::filesystem::path& path);

// Deletes a file (a link itself, never its target). A missing file is fine.
Status remove_file(const std::filesystem::path& path);

}  // namespace velmor::base
