#pragma once
// A new small file for a secret (a private key): never over an existing
// file, never through a link at its path, and readable by its owner alone
// (mode 0600 on POSIX; on Windows a protected access list that grants the
// signed-in user alone).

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
