#pragma once
// The autostart and URL-class entries that point into an installation:
// removed when it registers (older ones) and when it is uninstalled.

#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::platform {

// Deletes the Run value named `product_id` when its program lies inside
// `install_directory`; a missing key or value is fine.
base::Status clean_autostart(std::string_view product_id, std::string_view install_directory);
// Deletes the URL class key when its open command's program lies inside
// `install_directory`; a missing key is fine.
base::Status clean_url_class(std::string_view install_directory);

}  // namespace velmor::platform
