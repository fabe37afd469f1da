#include "installer-bundle/tar_entry_names.hpp"

#include <archive_entry.h>

#include "installer-base/utf.hpp"

namespace velmor::bundle {

#ifdef _WIN32
std::optional<std::string> tar_entry_path(archive_entry* entry) {
  const wchar_t* wide = archive_entry_pathname_w(entry);
  if (wide == nullptr) return std::nullopt;
  auto text = base::from_wide(wide);
  if (!text) return std::nullopt;
  return std::move(*text);
}

#else
// Callers hold a UTF-8 C locale (ScopedUtf8Locale) around libarchive.
std::optional<std::string> tar_entry_path(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (name == nullptr || !base::is_valid_utf8(name)) return std::nullopt;
  return std::string(name);
}

#endif

// The name's bytes as they are: writers run with "hdrcharset=BINARY", so no
// system code page takes part and every system writes the same bytes.
bool set_tar_entry_path(archive_entry* entry, std::string_view utf8) {
  if (!base::is_valid_utf8(utf8)) return false;
  archive_entry_copy_pathname(entry, std::string(utf8).c_str());
  return true;
}

}  // namespace velmor::bundle
