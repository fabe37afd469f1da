/*
 * Fills a buffer across short reads and passes ownership of the handle between InputFile objects,
 * with -1 marking one that owns nothing.
 */
#include "installer-base/input_file.hpp"

namespace velmor::base {

Result<std::size_t> InputFile::read_full(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (total < buffer.size()) {
    auto n = read(buffer.subspan(total));
    if (!n) return fail(n.error());
    // Zero means end of file, so a total below the buffer size is a success with less data.
    if (*n == 0) break;
    total += *n;
  }
  return total;
}

InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

InputFile::~InputFile() { close(); }

}  // namespace velmor::base
