/*
 * Maps a whole input file read-only through a temporary section object and releases the view
 * again. An empty file becomes a null view of size zero, which unmap skips.
 */
#include <windows.h>

#include <limits>

#include "installer-base/mapped_file.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

Result<MappedFile> MappedFile::map(const InputFile& file) {
  const auto length = file.length();
  if (!length) return fail(length.error());
  // Windows refuses a mapping of an empty file.
  if (*length == 0) return MappedFile(nullptr, 0);
  // This matters where size_t has 32 bits: a 5 GiB file has a valid length there but cannot be
  // mapped whole.
  if (*length > std::numeric_limits<std::size_t>::max()) return fail(system_error_text(ERROR_FILE_TOO_LARGE));
  // The section takes the length as two 32-bit halves: 0x180000000 goes in as high 1 and low
  // 0x80000000.
  const auto size = static_cast<std::size_t>(*length);
  // The view keeps the section alive; the section handle is not needed past it.
  const UniqueHandle section(CreateFileMappingW(reinterpret_cast<HANDLE>(file.native_handle()), nullptr, PAGE_READONLY,
                                                static_cast<DWORD>(*length >> 32),
                                                static_cast<DWORD>(*length & 0xffffffffu), nullptr));
  if (!section) return fail(last_system_error_text());
  const void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, size);
  if (view == nullptr) return fail(last_system_error_text());
  return MappedFile(static_cast<const std::uint8_t*>(view), size);
}

void MappedFile::unmap() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace velmor::base
