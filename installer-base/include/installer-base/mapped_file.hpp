#pragma once
// A read-only view of a whole open file, mapped through the handle the caller
// holds: the bytes read are those of the file that handle opened, and no
// heap copy of it is made. Open the file locked (InputFile::open_locked)
// where nobody may change it while the view is read.

#include <cstdint>
#include <span>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

class MappedFile {
 public:
  // The file's length at the time of the call; an empty file maps to an
  // empty view. Errors are the system's texts.
  static Result<MappedFile> map(const InputFile& file);

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

 private:
  MappedFile(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  void unmap();
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace velmor::base
