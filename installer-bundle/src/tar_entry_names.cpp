#include "installer-bundle/tar_entry_names.hpp"

#include <archive_entry.h>

#include <clocale>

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

#ifdef _WIN32
// libarchive turns wide names into UTF-8 itself; its narrow names would pass
// through the locale's code page.
bool set_tar_entry_path(archive_entry* entry, std::string_view utf8) {
  auto wide = base::to_wide(utf8);
  if (!wide) return false;
  archive_entry_copy_pathname_w(entry, wide->c_str());
  return true;
}

// The code page only serves libarchive's narrow copies of names, which reach
// the headers for ASCII names alone; a fixed single-byte one keeps the
// output independent of the machine.
TarWriterLocale::TarWriterLocale() {
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  if (current == nullptr || std::string_view(current) == "C") {
    previous_ = "C";
    std::setlocale(LC_CTYPE, ".1252");
  }
}

TarWriterLocale::~TarWriterLocale() {
  if (previous_) std::setlocale(LC_CTYPE, previous_->c_str());
}

#else
// Callers hold a UTF-8 C locale, so the writer's conversion to UTF-8 keeps
// the bytes as they are.
bool set_tar_entry_path(archive_entry* entry, std::string_view utf8) {
  if (!base::is_valid_utf8(utf8)) return false;
  archive_entry_copy_pathname(entry, std::string(utf8).c_str());
  return true;
}

TarWriterLocale::TarWriterLocale() = default;
TarWriterLocale::~TarWriterLocale() = default;

#endif

}  // namespace velmor::bundle
