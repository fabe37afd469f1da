/*
 * Passes ownership of one open file between objects, with -1 marking an empty one, so it is closed
 * once.
 */
#include "installer-base/output_file.hpp"

namespace velmor::base {

OutputFile::OutputFile(OutputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

OutputFile::~OutputFile() { close(); }

}  // namespace velmor::base
