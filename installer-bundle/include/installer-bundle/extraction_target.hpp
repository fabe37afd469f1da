#pragma once
// Where extracted payload files go. The program file placement implements
// this; tests record into memory; installer-pack writes into a directory.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::bundle {

// One open file being written. Destroying it without commit() closes it and
// leaves what was written (nothing is rolled back).
class Destination {
 public:
  virtual ~Destination() = default;
  virtual base::Status write(std::span<const std::uint8_t> bytes) = 0;
  // The bytes written proved not to be the file's: they go, so that no file
  // with the wrong contents stays behind under the file's name.
  virtual void discard() {}
};

class ExtractionTarget {
 public:
  virtual ~ExtractionTarget() = default;
  // An open destination for `file`, or nullptr when the installed file is
  // already identical and nothing needs writing. The extractor reads and
  // hashes the entry in full either way.
  virtual base::Result<std::unique_ptr<Destination>> prepare(const PayloadFile& file) = 0;
  // Called once the entry's bytes were all read and its digest matched.
  virtual base::Status commit(const PayloadFile& file, std::unique_ptr<Destination> destination) = 0;
  // Whether `file` was found installed as the manifest says before the
  // extraction began; its entry's bytes are then passed over: neither
  // prepared, hashed nor committed. Asked once per entry, before prepare.
  virtual bool already_in_place(const PayloadFile& /*file*/) { return false; }
};

// Cumulative bytes of file data read; an error ends the extraction with it.
using ExtractionProgress = std::function<base::Status(std::uint64_t bytes_read)>;

}  // namespace velmor::bundle
