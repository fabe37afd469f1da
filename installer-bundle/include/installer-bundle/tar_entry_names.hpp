#pragma once
// Tar entry names as UTF-8, the same on every system: libarchive keeps names
// in the C locale's encoding on POSIX and in UTF-16 on Windows.

#include <optional>
#include <string>
#include <string_view>

#include "installer-base/scoped_utf8_locale.hpp"

struct archive_entry;

namespace velmor::bundle {

// Nothing when the entry's name is not valid Unicode.
std::optional<std::string> tar_entry_path(archive_entry* entry);

// Sets the entry's name so that a pax writer in its UTF-8 header mode (no
// "hdrcharset=BINARY"), run inside a TarWriterLocale, stores exactly these
// bytes on every system; false for text that is not UTF-8.
bool set_tar_entry_path(archive_entry* entry, std::string_view utf8);

// Held around a tar writer. POSIX: a UTF-8 C locale for the thread. Windows:
// a code page locale for the process while the locale is "C", in which
// libarchive refuses a wide name holding a character above U+00FF before it
// would turn it into UTF-8 itself.
class TarWriterLocale {
 public:
  TarWriterLocale();
  ~TarWriterLocale();
  TarWriterLocale(const TarWriterLocale&) = delete;
  TarWriterLocale& operator=(const TarWriterLocale&) = delete;

 private:
#ifdef _WIN32
  std::optional<std::string> previous_;
#else
  base::ScopedUtf8Locale utf8_;
#endif
};

}  // namespace velmor::bundle
