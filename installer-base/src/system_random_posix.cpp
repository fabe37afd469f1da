#include <sys/random.h>

#include <cerrno>

#include "installer-base/system_error.hpp"
#include "installer-base/system_random.hpp"

namespace velmor::base {

Status system_random(std::span<std::uint8_t> out) {
  // getrandom may give fewer bytes than asked (a signal, a very large
  // request): draw until all is filled.
  for (std::size_t done = 0; done < out.size();) {
    const auto got = getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("the system's random source failed: " + last_system_error_text());
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace velmor::base
