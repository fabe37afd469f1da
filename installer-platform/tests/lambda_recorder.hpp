#pragma once
// A placement recorder made of functions: each test says what its records do.

#include <cstdint>
#include <functional>
#include <string_view>

#include "installer-platform/placement.hpp"

namespace velmor::platform::testing {

struct LambdaRecorder : PlacementRecorder {
  std::uint32_t rights = 0;
  // Unset: nothing is recorded through the check's handle.
  std::function<bool(std::intptr_t file)> in_place;
  std::function<void(const bundle::PayloadFile& file, const RecordSubject& subject,
                     const std::function<void(std::string_view)>& log)>
      each;

  std::uint32_t access() const override { return rights; }
  bool record_in_place(std::intptr_t file) override { return in_place && in_place(file); }
  void record(const bundle::PayloadFile& file, const RecordSubject& subject,
              const std::function<void(std::string_view)>& log) override {
    if (each) each(file, subject, log);
  }
};

}  // namespace velmor::platform::testing
