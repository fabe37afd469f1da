#pragma once
// A directory of the command's own under the system's temporary folder, for
// what it unpacks on the way; removed with everything in it when dropped.

#include <filesystem>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::pack {

class ScratchDirectory {
 public:
  // "installer-pack-<label>-<random>", made new (never one that is there).
  static base::Result<ScratchDirectory> make(std::string_view label);
  ScratchDirectory(ScratchDirectory&& other) noexcept;
  ScratchDirectory& operator=(ScratchDirectory&&) = delete;
  ScratchDirectory(const ScratchDirectory&) = delete;
  ~ScratchDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace velmor::pack
