/*
 * Classifies an entry from its attributes and reparse tag; the link test comes first, so a
 * directory that is also a link counts only as a link.
 */
#include "installer-base/reparse_answer.hpp"

namespace velmor::base {

namespace {

constexpr std::uint32_t kNameSurrogateBit = 0x20000000;

}  // namespace

bool answers_link(const EntryAnswer& answer) {
  if ((answer.attributes & kAttributeReparsePoint) == 0) return false;
  // A reparse point whose tag is unknown counts as a link.
  return !answer.reparse_tag || (*answer.reparse_tag & kNameSurrogateBit) != 0;
}

bool answers_directory(const EntryAnswer& answer) {
  return (answer.attributes & kAttributeDirectory) != 0 && !answers_link(answer);
}

std::optional<std::string> found_entry_distrust(const EntryAnswer& answer) {
  if (answers_link(answer)) return "it is a link";
  if (!answers_directory(answer)) return "it is not a directory";
  return std::nullopt;
}

}  // namespace velmor::base
