#pragma once
// The owner of one open file or directory: a HANDLE on Windows, a descriptor
// elsewhere, held as an integer so that portable headers need no system
// header. -1 is none (INVALID_HANDLE_VALUE on Windows).

#include <cstdint>
#include <utility>

namespace velmor::base {

class NativeHandle {
 public:
  NativeHandle() = default;
  explicit NativeHandle(std::intptr_t value) : value_(value) {}
  NativeHandle(NativeHandle&& other) noexcept : value_(other.release()) {}
  NativeHandle& operator=(NativeHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  ~NativeHandle() { reset(); }

  std::intptr_t get() const { return value_; }
  [[nodiscard]] std::intptr_t release() { return std::exchange(value_, -1); }
  // Closes what is held, keeping the system's last error, and takes `value`.
  void reset(std::intptr_t value = -1);
  explicit operator bool() const { return value_ != -1; }

 private:
  std::intptr_t value_ = -1;
};

}  // namespace velmor::base
