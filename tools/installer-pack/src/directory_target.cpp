/*
 * Writes extracted payload files below a root directory. For a file, prepare maps the manifest
 * path to a native one, creates missing parent directories and returns an open stream as a
 * Destination; the caller writes its bytes there and passes it to commit, which closes it and
 * reports the outcome.
 */
#include "installer-pack/directory_target.hpp"

#include <fstream>

#include "installer-base/os_string.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

namespace {

class FileDestination : public bundle::Destination {
 public:
  FileDestination(fs::path path, std::string shown) : path_(std::move(path)), shown_(std::move(shown)) {
    out_.open(path_, std::ios::binary | std::ios::trunc);
  }
  bool ok() const { return static_cast<bool>(out_); }
  base::Status write(std::span<const std::uint8_t> bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return base::fail("write " + shown_);
    return {};
  }
  // The stream buffers, so a failed write, on a full disk for instance, may first show when close
  // flushes it. This status is therefore part of the result of writing.
  base::Status close() {
    out_.close();
    if (!out_) return base::fail("write " + shown_);
    return {};
  }

 private:
  fs::path path_;
  std::string shown_;
  std::ofstream out_;
};

}  // namespace

// Manifest paths may use either slash; the directory gets native separators.
fs::path payload_file_path(const fs::path& root, std::string_view manifest_path) {
  std::string normal(manifest_path);
  for (auto& c : normal) {
    if (c == '\\') c = '/';
  }
  return root / fs::path(base::utf8_to_os(normal));
}

base::Result<std::unique_ptr<bundle::Destination>> DirectoryTarget::prepare(const bundle::PayloadFile& file) {
  const auto path = payload_file_path(root_, file.path);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return base::fail("create directory for " + file.path + ": " + ec.message());
  auto destination = std::make_unique<FileDestination>(path, file.path);
  if (!destination->ok()) return base::fail("write " + file.path);
  return std::unique_ptr<bundle::Destination>(std::move(destination));
}

base::Status DirectoryTarget::commit(const bundle::PayloadFile&, std::unique_ptr<bundle::Destination> destination) {
  // Needs a destination that prepare made: static_cast checks nothing at run time, and another
  // Destination type would be undefined behaviour.
  return static_cast<FileDestination&>(*destination).close();
}

}  // namespace velmor::pack
