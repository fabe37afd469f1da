#include <windows.h>

#include "velmor-doh/random_id.hpp"

// RtlGenRandom: exported by advapi32 under this name, and declared by no
// header the toolchain ships.
extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);

namespace velmor::doh {

base::Result<std::uint16_t> random_query_id() {
  unsigned char bytes[2];
  if (!SystemFunction036(bytes, sizeof bytes)) {
    return base::fail("the system's random source failed");
  }
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace velmor::doh
