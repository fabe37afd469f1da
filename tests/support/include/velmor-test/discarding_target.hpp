#pragma once
// An extraction target that takes every file and keeps none of its bytes:
// the extractor's own work, without a disk. For targets that link
// installer-bundle.

#include <memory>
#include <span>

#include "installer-bundle/extraction_target.hpp"

namespace velmor::test_support {

class DiscardingTarget : public bundle::ExtractionTarget {
 public:
  struct Sink : bundle::Destination {
    base::Status write(std::span<const std::uint8_t>) override { return {}; }
  };
  base::Result<std::unique_ptr<bundle::Destination>> prepare(const bundle::PayloadFile&) override {
    return std::unique_ptr<bundle::Destination>(std::make_unique<Sink>());
  }
  base::Status commit(const bundle::PayloadFile&, std::unique_ptr<bundle::Destination>) override { return {}; }
};

}  // namespace velmor::test_support
