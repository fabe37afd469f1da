#pragma once
// The tar stream of an update package (update_package.hpp), for the packer
// to compress; Setup.exe only reads packages and does not link this. Every
// entry is a regular file with fixed mode, owner and time, so the same input
// gives the same bytes on every system.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::bundle {

using ByteSink = std::function<base::Status(std::span<const std::uint8_t>)>;

class UpdatePackageWriter {
 public:
  explicit UpdatePackageWriter(ByteSink sink);
  ~UpdatePackageWriter();
  UpdatePackageWriter(const UpdatePackageWriter&) = delete;
  UpdatePackageWriter& operator=(const UpdatePackageWriter&) = delete;

  // Opens the archive with the manifest's entry; called once, first.
  base::Status begin(std::string_view manifest_text);
  // The entry of the payload file at `path`; its `size` bytes follow through write().
  base::Status add_file(std::string_view path, std::uint64_t size);
  base::Status write(std::span<const std::uint8_t> bytes);
  // Ends the archive.
  base::Status finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmor::bundle
