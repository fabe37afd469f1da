// The configuration reader and validation, then branding selection on what passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer-presentation/branding.hpp"
#include "installer-presentation/configuration.hpp"

// Parses the input, validates it and asks for a profile under five fixed channels. A refusal at
// any stage ends or skips quietly, except that a parse error must carry text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::presentation;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto configuration = parse_configuration(bytes);
  if (!configuration) {
    if (configuration.error().empty()) std::abort();
    return 0;
  }
  if (!validate_configuration(*configuration)) return 0;
  for (const char* channel : {"0", "4227", "80000", "95001", "9999999999999999"}) {
    auto selected = select_profile(*configuration, channel);
    // The lookup by key must give back the very same object, since pointers are compared, not
    // contents.
    if (selected && (selected->profile == nullptr || configuration->profile(selected->key) != selected->profile)) {
      std::abort();
    }
  }
  return 0;
}
