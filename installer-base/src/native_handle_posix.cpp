/*
 * Swaps in a new descriptor and closes the old one, keeping errno for a caller yet to report it.
 */
#include <unistd.h>

#include <cerrno>

#include "installer-base/native_handle.hpp"

namespace velmor::base {

void NativeHandle::reset(std::intptr_t value) {
  const int held = static_cast<int>(std::exchange(value_, value));
  if (held < 0) return;
  const int saved = errno;
  ::close(held);
  errno = saved;
}

}  // namespace velmor::base
