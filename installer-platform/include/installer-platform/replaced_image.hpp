#pragma once
// A running installer image cannot be replaced, only renamed: the updater
// moves its own file aside under a name of its own, and its next run
// removes what earlier runs left.

#include <cstdint>
#include <string>
#include <string_view>

#include "installer-base/os_string.hpp"

namespace velmor::platform {

// "<name>.<pid>.old": where a running installer image is moved aside.
std::string replaced_image_name(std::string_view file_name, std::uint32_t pid);

// "<executable name>.<one or more ASCII digits>.old", letter case aside: an
// image of `executable_name` moved aside while it was running.
bool is_replaced_image(const base::OsString& name, const base::OsString& executable_name);

}  // namespace velmor::platform
