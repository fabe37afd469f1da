// Raw files through the footer reader, the signature block, the PE checks
// and digest verification.
#include <cstdlib>

#include "fuzz_file.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/pe_image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmor;
  const std::span<const std::uint8_t> input(data, size);
  if (auto bounds = bundle::check_pe_image(input.first(std::min<std::size_t>(size, 65536)), size)) {
    if (bounds->image_end > bounds->region_end || bounds->region_end > size) std::abort();
  }
  const auto path = fuzz::write_input(input, "bundle");
  auto file = base::InputFile::open(path);
  if (!file) return 0;
  auto found = bundle::read_bundle(*file);
  if (found && *found) {
    const auto& l = (*found)->location;
    if (l.payload_offset + l.payload_length + 64 > size) std::abort();
    // A block read is one the writer would write, in the bytes it took.
    const auto& signatures = (*found)->signatures;
    if (!signatures.signatures.empty()) {
      auto block = bundle::encode_signature_block(signatures);
      if (!block || l.payload_offset + l.payload_length + block->size() + 64 > size) std::abort();
      auto again = bundle::decode_signature_block(*block);
      if (!again || *again != signatures) std::abort();
    }
    (void)bundle::verify_bundle_digest(*file, l);
  }
  (void)bundle::inspect_bundle_payload(path);
  return 0;
}
