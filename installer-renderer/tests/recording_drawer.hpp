#pragma once
// A text drawer for tests: records the items instead of drawing them.

#include <vector>

#include "installer-renderer/text_item.hpp"

namespace velmor::renderer::testing {

class RecordingDrawer : public TextDrawer {
 public:
  base::Status draw(Surface&, std::span<const TextItem> items) override {
    if (fail_with) return base::fail(*fail_with);
    calls.emplace_back(items.begin(), items.end());
    return {};
  }
  std::vector<std::vector<TextItem>> calls;
  std::optional<std::string> fail_with;
};

}  // namespace velmor::renderer::testing
