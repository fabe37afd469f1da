/*
 * Prints the id of each key that key_ids_from_pem finds in a PEM file, one per line.
 */
#include <filesystem>
#include <iostream>

#include "commands.hpp"
#include "installer-base/os_string.hpp"
#include "installer-pack/signing_key.hpp"
#include "installer-pack/text_files.hpp"

namespace velmor::pack {

CommandStatus run_keyid_command(const Arguments& a) {
  const std::filesystem::path path(a.positional()[0]);
  auto text = read_text(path);
  if (!text) return work_failed(text.error());
  auto ids = key_ids_from_pem(*text);
  // The parser is given only the text, so the path is put in front of its message here.
  if (!ids) return work_failed(base::shown_path(path) + ": " + ids.error());
  for (const auto& id : *ids) std::cout << id << "\n";
  return {};
}

}  // namespace velmor::pack
