#pragma once
// Makes the calling thread's character type locale UTF-8 for a scope.
// Libraries that convert names through the C locale (libarchive on POSIX)
// then treat UTF-8 names as they are. A no-op on Windows, where they use
// wide strings.

#ifndef _WIN32
#include <locale.h>
#endif

namespace velmor::base {

class ScopedUtf8Locale {
 public:
#ifndef _WIN32
  ScopedUtf8Locale() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~ScopedUtf8Locale() {
    if (locale_ != static_cast<locale_t>(0)) {
      uselocale(previous_);
      freelocale(locale_);
    }
  }
#else
  ScopedUtf8Locale() {}
  ~ScopedUtf8Locale() {}
#endif
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

 private:
#ifndef _WIN32
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
#endif
};

}  // namespace velmor::base
