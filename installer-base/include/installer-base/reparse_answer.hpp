#pragma once
// What an open file answers about itself (its attributes and, for a reparse
// point, its tag), and what the installer makes of that answer. Portable, so
// that a test can answer "this is a reparse point" where the system makes
// none; the Windows edge asks the handle and passes the answer in.

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::base {

inline constexpr std::uint32_t kAttributeDirectory = 0x10;      // FILE_ATTRIBUTE_DIRECTORY
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT

struct EntryAnswer {
  std::uint32_t attributes = 0;  // FILE_ATTRIBUTE_* of the open file
  // Its reparse tag; nullopt where the file system answers no tag query.
  std::optional<std::uint32_t> reparse_tag;
};

// A reparse point that names another object (a junction, a symbolic link:
// its tag has the name-surrogate bit), or one whose tag could not be read.
// Other reparse points (deduplicated files, cloud placeholders) are the file
// itself.
bool answers_link(const EntryAnswer& answer);

// A directory that is not a link.
bool answers_directory(const EntryAnswer& answer);

// Why what was found where the private directory belongs cannot be taken for
// it before its access list is read: "it is a link", "it is not a
// directory"; nothing for a directory.
std::optional<std::string> found_entry_distrust(const EntryAnswer& answer);

}  // namespace velmor::base
