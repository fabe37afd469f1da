#pragma once
// Whole small text files the publishing commands read and write (keys,
// policies, statements, manifests), with the path in every error.

#include <filesystem>
#include <string>

#include "installer-base/result.hpp"

namespace velmor::pack {

base::Result<std::string> read_text(const std::filesystem::path& path);
base::Status write_text(const std::filesystem::path& path, const std::string& text);
// Through "<path>.partial", renamed over `path` once complete: a failure
// leaves neither a half file nor the partial one, and any earlier file at
// `path` stays until then.
base::Status replace_file(const std::filesystem::path& path, const std::string& bytes);

}  // namespace velmor::pack
