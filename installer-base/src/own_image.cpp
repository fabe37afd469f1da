/*
 * Holds the running program's own file open in one static record. open_own_image comes first and
 * stores the path and, where it can, the file's identity; own_image then hands out the open file,
 * trying again if the earlier open failed. Once an identity is known, a file with a different one
 * is refused.
 */
#include "installer-base/own_image.hpp"

#include <optional>

#include "installer-base/file_identity.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/system_error.hpp"

namespace velmor::base {

namespace {

struct OwnImage {
  std::filesystem::path path;
  std::optional<FileIdentity> started_from;
  std::optional<InputFile> file;
  std::string error;
};

OwnImage& state() {
  static OwnImage image;
  return image;
}

void try_open(OwnImage& image) {
  auto opened = InputFile::open_locked(image.path);
  if (!opened) {
    image.error = opened.error();
    return;
  }
  auto identity = file_identity(*opened);
  if (!identity) {
    image.error = identity.error();
    return;
  }
  if (image.started_from && *image.started_from != *identity) {
    image.error = "installer file was replaced while the installer waited";
    return;
  }
  image.started_from = *identity;
  image.file.emplace(std::move(*opened));
}

}  // namespace

void open_own_image() {
  auto& image = state();
  // A second call does nothing once the path is known.
  if (!image.path.empty()) return;
  image.path = current_executable_path();
  if (image.path.empty()) {
    image.error = last_system_error_text();
    return;
  }
  // Named without opening it for reading, which no other opener can deny.
  if (auto identity = file_identity(image.path); identity && *identity) image.started_from = **identity;
  try_open(image);
}

Result<InputFile*> own_image() {
  auto& image = state();
  if (image.path.empty()) return fail("the program's own file was not opened");
  if (!image.file) try_open(image);
  if (!image.file) return fail(image.error);
  // The pointer stays good because the record is static and `file` is not replaced once set.
  return &*image.file;
}

}  // namespace velmor::base
