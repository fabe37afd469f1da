#include "velmor-doh/random_id.hpp"

#include <array>

#include "installer-base/system_random.hpp"

namespace velmor::doh {

base::Result<std::uint16_t> random_query_id() {
  std::array<std::uint8_t, 2> bytes;
  if (auto drawn = base::system_random(bytes); !drawn) return base::fail(drawn.error());
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace velmor::doh
