#pragma once
// A payload file being written at its place: the open file, whether it was
// opened with the record's rights, and where a failed write is reported.

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-platform/install_error.hpp"

namespace velmor::platform {

class FileDestination : public bundle::Destination {
 public:
  // `failure` receives the kind of a failed write (the target's own slot).
  FileDestination(base::OutputFile file, bool record_through, std::filesystem::path path,
                  std::optional<InstallErrorKind>& failure)
      : file_(std::move(file)), record_through_(record_through), path_(std::move(path)), failure_(failure) {}
  base::Status write(std::span<const std::uint8_t> bytes) override {
    if (auto s = file_.write(bytes); !s) return write_failed(s.error());
    return {};
  }
  void discard() override { (void)file_.discard(); }
  base::OutputFile take_file() { return std::move(file_); }
  // Opened with the rights the record needs.
  bool record_through() const { return record_through_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  base::Status write_failed(const std::string& text) {
    failure_ = InstallErrorKind::Disk;
    return base::fail("write " + base::shown_path(path_) + ": " + text);
  }
  base::OutputFile file_;
  bool record_through_;
  std::filesystem::path path_;
  std::optional<InstallErrorKind>& failure_;
};

}  // namespace velmor::platform
