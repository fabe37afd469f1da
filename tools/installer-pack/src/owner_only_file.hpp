#pragma once
// A new small file for a secret (a private key): never over an existing
// file, never through a link at its path on POSIX, and there readable by its
// owner alone (mode 0600). On Windows it takes the access list its
// directory passes on.

#include <filesystem>
#include <string_view>

namespace velmor::pack {

enum class NewFileOutcome {
  Written,
  Exists,      // nothing was changed
  NotCreated,  // nothing was made
  NotWritten,  // made, and may hold part of the text: the caller removes it
};

NewFileOutcome write_owner_only_file(const std::filesystem::path& path, std::string_view text);

}  // namespace velmor::pack
