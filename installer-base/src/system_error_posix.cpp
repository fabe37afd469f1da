/*
 * Formats errno values as text, such as "No such file or directory (os error 2)"; read errno
 * before another call can overwrite it.
 */
#include <cerrno>
#include <cstring>

#include "installer-base/system_error.hpp"

namespace velmor::base {

std::string system_error_text(unsigned long code) {
  return std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) + ")";
}

unsigned long last_system_error() { return static_cast<unsigned long>(errno); }

std::string last_system_error_text() { return system_error_text(static_cast<unsigned long>(errno)); }

}  // namespace velmor::base
