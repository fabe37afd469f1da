#pragma once
// Extraction into a plain directory, for checking a package before it is
// published. Every file is written; nothing is skipped.

#include <filesystem>
#include <string_view>

#include "installer-bundle/extraction_target.hpp"

namespace velmor::pack {

// Where the payload file at `manifest_path` (either slash) lies below `root`.
std::filesystem::path payload_file_path(const std::filesystem::path& root, std::string_view manifest_path);

class DirectoryTarget : public bundle::ExtractionTarget {
 public:
  explicit DirectoryTarget(std::filesystem::path root) : root_(std::move(root)) {}
  base::Result<std::unique_ptr<bundle::Destination>> prepare(const bundle::PayloadFile& file) override;
  base::Status commit(const bundle::PayloadFile& file, std::unique_ptr<bundle::Destination> destination) override;

 private:
  std::filesystem::path root_;
};

}  // namespace velmor::pack
