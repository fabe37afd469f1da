// Install receipts read back from an installation directory: a receipt that
// reads is valid, and reads the same once written again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "installer-platform/receipt.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor::platform;
  auto receipt = parse_receipt(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!receipt) {
    if (receipt.error().empty()) std::abort();
    return 0;
  }
  if (!validate_receipt(*receipt)) std::abort();
  auto again = parse_receipt(serialize_receipt(*receipt));
  if (!again || *again != *receipt) std::abort();
  return 0;
}
