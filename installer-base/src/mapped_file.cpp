/*
 * Hands a mapping from one owner to another, leaving the source null and zero-sized so that a view
 * is unmapped once.
 */
#include "installer-base/mapped_file.hpp"

#include <utility>

namespace velmor::base {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    // Assigning over a live view first would lose its address.
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

}  // namespace velmor::base
