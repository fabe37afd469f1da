#pragma once
// The bytes of one new file on their way into its destination: counted and
// hashed as they pass, so that the file is judged against its manifest entry
// as soon as the last byte is written.

#include <cstdint>
#include <span>
#include <string>

#include "installer-base/result.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/extraction_target.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::delta {

class CheckedOutput {
 public:
  CheckedOutput(bundle::Destination& out, const bundle::PayloadFile& file) : out_(out), file_(file) {}

  // Refuses a byte past the manifest's size before writing it.
  base::Status write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > file_.size - written_)
      return base::fail("makes more than the manifest's " + std::to_string(file_.size) + " bytes");
    hash_.update(bytes);
    written_ += bytes.size();
    wrote_ = true;
    return out_.write(bytes);
  }
  std::uint64_t left() const { return file_.size - written_; }

  base::Status finish() {
    if (written_ != file_.size)
      return base::fail("makes " + std::to_string(written_) + " bytes, not the manifest's " +
                        std::to_string(file_.size));
    if (base::to_hex(hash_.finish()) != file_.sha256)
      return base::fail("the bytes made do not match the manifest's SHA-256");
    return {};
  }

  void discard() {
    if (wrote_) out_.discard();
  }

 private:
  bundle::Destination& out_;
  const bundle::PayloadFile& file_;
  base::Sha256 hash_;
  std::uint64_t written_ = 0;
  bool wrote_ = false;
};

}  // namespace velmor::delta
