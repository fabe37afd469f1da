#pragma once
// A payload file being written at its place: the open file and whether it
// was opened with the record's rights.

#include <filesystem>
#include <span>
#include <string>

#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-bundle/extraction_target.hpp"

namespace velmor::platform {

class FileDestination : public bundle::Destination {
 public:
  FileDestination(base::OutputFile file, bool record_through, std::filesystem::path path)
      : file_(std::move(file)), record_through_(record_through), path_(std::move(path)) {}
  base::Status write(std::span<const std::uint8_t> bytes) override {
    if (auto s = file_.write(bytes); !s) return base::fail("write " + base::shown_path(path_) + ": " + s.error());
    return {};
  }
  void discard() override { (void)file_.discard(); }
  base::OutputFile take_file() { return std::move(file_); }
  // Opened with the rights the record needs.
  bool record_through() const { return record_through_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  base::OutputFile file_;
  bool record_through_;
  std::filesystem::path path_;
};

}  // namespace velmor::platform
