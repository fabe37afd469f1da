/*
 * Fills a buffer by repeating read() until it is full or the file ends.
 */
#include "installer-base/input_file.hpp"

namespace velmor::base {

Result<std::size_t> InputFile::read_full(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    auto n = read(buffer.subspan(total));
    if (!n) return fail(n.error());
    // Zero bytes mean the end, so a short total is no failure.
    if (*n == 0) break;
    total += *n;
  }
  return total;
}

InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

}  // namespace velmor::base
