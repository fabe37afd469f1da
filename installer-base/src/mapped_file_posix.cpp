/*
 * Maps a whole input file read-only and releases it again; an empty file becomes a null view of
 * size zero, which unmap skips.
 */
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "installer-base/mapped_file.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

Result<MappedFile> MappedFile::map(const InputFile& file) {
  const auto length = file.length();
  if (!length) return fail(length.error());
  // mmap refuses a length of zero.
  if (*length == 0) return MappedFile(nullptr, 0);
  if (*length > std::numeric_limits<std::size_t>::max()) return fail(system_error_text(EFBIG));
  const auto size = static_cast<std::size_t>(*length);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(file.native_handle()), 0);
  if (view == MAP_FAILED) return fail(last_system_error_text());
  // The mapping does not need the descriptor any more, so it may outlive file.
  return MappedFile(static_cast<const std::uint8_t*>(view), size);
}

void MappedFile::unmap() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmor::base
