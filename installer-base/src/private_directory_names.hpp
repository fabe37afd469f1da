#pragma once
// The rules both systems' private directories share.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmor::base::detail {

// One file name: not empty, not "." or "..", no separator, no drive or
// stream colon.
bool is_single_component(std::string_view name);
std::string single_component_refused_text(std::string_view name);

// "<name>.untrusted": where a directory that cannot be trusted is moved
// aside, in place of the copy an earlier run left there.
std::string aside_name(std::string_view name);
// "<name>.<pid>-<n>-<attempt>.untrusted": where it goes when that copy
// cannot be removed.
std::string aside_name(std::string_view name, unsigned attempt);

std::string not_regular_text(const std::filesystem::path& path);

}  // namespace velmor::base::detail
