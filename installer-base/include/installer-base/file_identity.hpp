#pragma once
// Which file a path or an open file is, whatever the spelling of its path
// (letter case, short names, another alias): the volume and the file's
// number on it.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Nothing when the path names nothing; a final link is not followed.
Result<std::optional<FileIdentity>> file_identity(const std::filesystem::path& path);

Result<FileIdentity> file_identity(const InputFile& file);

}  // namespace velmor::base
