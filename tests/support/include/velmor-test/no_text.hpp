#pragma once
// A text drawer that draws nothing: scenes are tested and measured on their
// images alone, without a font. For targets that link installer-renderer.

#include <span>

#include "installer-renderer/text_item.hpp"

namespace velmor::test_support {

class NoText : public renderer::TextDrawer {
 public:
  base::Status draw(renderer::Surface&, std::span<const renderer::TextItem>) override { return {}; }
};

}  // namespace velmor::test_support
