#pragma once
// One move-only owner for every kind of Windows handle. reset() keeps
// GetLastError() intact, so a failing call can be followed by cleanup and
// then by the error report.

#include <windows.h>

#include <type_traits>
#include <utility>

namespace velmor::base {

template <class T, auto Close, auto Invalid>
class UniqueResource {
 public:
  UniqueResource() = default;
  explicit UniqueResource(T value) : value_(value) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(std::exchange(other.value_, invalid())) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(std::exchange(other.value_, invalid()));
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { reset(); }

  void reset(T value = invalid()) {
    if (value_ != invalid()) {
      const DWORD saved = GetLastError();
      Close(value_);
      SetLastError(saved);
    }
    value_ = value;
  }
  [[nodiscard]] T release() { return std::exchange(value_, invalid()); }
  // Closes now, for handles whose close can fail in a way that matters (a
  // file's last write); on false GetLastError() says why. Nothing held is
  // success.
  [[nodiscard]] bool close() {
    static_assert(std::is_convertible_v<std::invoke_result_t<decltype(Close), T>, bool>,
                  "only for close functions that report success");
    return value_ == invalid() || static_cast<bool>(Close(std::exchange(value_, invalid())));
  }
  T get() const { return value_; }
  explicit operator bool() const { return value_ != invalid(); }

 private:
  static T invalid() {
    if constexpr (std::is_class_v<T>) {
      return T{};  // a resource of two parts: its empty value is none held
    } else if constexpr (std::is_pointer_v<T> && std::is_same_v<decltype(Invalid), std::nullptr_t>) {
      return nullptr;
    } else {
      return reinterpret_cast<T>(Invalid);
    }
  }
  T value_ = invalid();
};

inline BOOL close_handle(HANDLE h) { return CloseHandle(h); }
inline void close_find(HANDLE h) { FindClose(h); }
inline void close_key(HKEY h) { RegCloseKey(h); }
inline void free_local(void* p) { LocalFree(p); }
inline void free_module(HMODULE m) { FreeLibrary(m); }

// Kernel objects whose failure value is NULL (processes, mutexes, events).
using UniqueHandle = UniqueResource<HANDLE, close_handle, nullptr>;
// CreateFileW and friends, whose failure value is INVALID_HANDLE_VALUE.
using UniqueFile = UniqueResource<HANDLE, close_handle, static_cast<LONG_PTR>(-1)>;
using UniqueFindHandle = UniqueResource<HANDLE, close_find, static_cast<LONG_PTR>(-1)>;
using UniqueKey = UniqueResource<HKEY, close_key, nullptr>;
// Buffers the system allocates with LocalAlloc for its caller (SIDs,
// security descriptors, FormatMessageW text, CommandLineToArgvW).
using UniqueLocal = UniqueResource<void*, free_local, nullptr>;
using UniqueModule = UniqueResource<HMODULE, free_module, nullptr>;

}  // namespace velmor::base
