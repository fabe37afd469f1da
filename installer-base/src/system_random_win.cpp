#include <windows.h>

#include <algorithm>
#include <limits>

#include "installer-base/system_random.hpp"

// RtlGenRandom: exported by advapi32 under this name, and declared by no
// header the toolchain ships. advapi32 is a known DLL that Setup.exe imports
// at load time anyway; bcrypt it only delay-loads.
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace velmor::base {

Status system_random(std::span<std::uint8_t> out) {
  for (std::size_t done = 0; done < out.size();) {
    const auto chunk = static_cast<ULONG>(std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
    // It sets no last error: there is no reason to tell.
    if (!SystemFunction036(out.data() + done, chunk)) return fail("the system's random source failed");
    done += chunk;
  }
  return {};
}

}  // namespace velmor::base
