#include <sys/random.h>

#include <cerrno>
#include <cstddef>
#include "installer-base/system_error.hpp"

#include "velmor-doh/random_id.hpp"

namespace velmor::doh {

base::Result<std::uint16_t> random_query_id() {
  unsigned char bytes[2];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return base::fail("the system's random source failed: " + base::last_system_error_text());
    }
    filled += static_cast<std::size_t>(got);
  }
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace velmor::doh
