#pragma once
// libcurl's IDN conversion outside Windows reads the host in the encoding of
// the thread's locale, which is ASCII for a program that never set one; on
// Windows it converts from UTF-8 itself. Text here is always UTF-8.

namespace velmor::download::detail {

// While it lives, the calling thread's multibyte encoding is UTF-8 (where
// the system has that locale); the process's locale is left alone.
class Utf8Locale {
 public:
#ifdef _WIN32
  Utf8Locale() = default;
#else
  Utf8Locale();
  ~Utf8Locale();
#endif
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  void* own_ = nullptr;
  void* previous_ = nullptr;
};

}  // namespace velmor::download::detail
