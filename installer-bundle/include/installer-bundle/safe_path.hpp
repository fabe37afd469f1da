#pragma once
// The one test for relative file names that come from manifests, archives,
// receipts, the configuration and the registration values, and the key under
// which payload paths are compared.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::bundle {

// True when `path` may be joined to a directory without leaving it or naming
// a device: not empty, no leading separator, no colon or control character,
// no empty, "." or ".." component, no component ending in a blank or full
// stop or containing < > " | ? *, no reserved device name (con, prn, aux,
// nul, com1-9, lpt1-9, judged before the first full stop). Both slashes
// separate components. `path` is UTF-8.
bool is_safe_relative_path(std::string_view path);

// "payload path is unsafe: " + path
std::string unsafe_path_text(std::string_view path);

// Backslashes become slashes, then the full Unicode lower-case mapping.
std::string path_key(std::string_view path);

// Backslashes become slashes, then each UTF-16 unit its simple upper-case
// form: what NTFS compares. Paths of equal name keys are one file there even
// where their path keys differ (ſ and s, ı and i, ς and σ, µ and μ), so a
// payload refuses them as duplicates too.
std::string name_key(std::string_view path);

// `directory` joined with a payload path whose components either slash
// separates.
std::filesystem::path native_path_in(const std::filesystem::path& directory, std::string_view payload_path);

}  // namespace velmor::bundle
