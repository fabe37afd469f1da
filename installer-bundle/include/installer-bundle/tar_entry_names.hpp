#pragma once
// Tar entry names as UTF-8, the same on every system: libarchive keeps names
// in the C locale's encoding on POSIX and in UTF-16 on Windows.

#include <optional>
#include <string>
#include <string_view>

struct archive_entry;

namespace velmor::bundle {

// Nothing when the entry's name is not valid Unicode.
std::optional<std::string> tar_entry_path(archive_entry* entry);

// Sets the entry's name to its UTF-8 bytes, for a writer set to
// "hdrcharset=BINARY"; false for text that is not UTF-8.
bool set_tar_entry_path(archive_entry* entry, std::string_view utf8);

}  // namespace velmor::bundle
