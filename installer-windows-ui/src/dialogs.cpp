/*
 * Tests an address by prefix and control characters alone; its host and path stay unparsed.
 */
#include "installer-windows-ui/dialogs.hpp"

#include "installer-base/unicode.hpp"

namespace velmor::ui {

bool is_openable_https_address(std::string_view address) {
  return address.size() >= 8 && address.starts_with("https://") && !base::has_control_character(address);
}

}  // namespace velmor::ui
