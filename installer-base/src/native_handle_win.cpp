/*
 * Swaps in a new handle and lets a temporary UniqueFile close the one held before.
 */
#include <windows.h>

#include "installer-base/native_handle.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::base {

void NativeHandle::reset(std::intptr_t value) {
  UniqueFile(reinterpret_cast<HANDLE>(std::exchange(value_, value))).reset();
}

}  // namespace velmor::base
