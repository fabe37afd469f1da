#pragma once
// The keyboard focus of a drawn window and what each key does with it:
// Tab and Shift+Tab move through the page's focus order, Space activates the
// focused element, Enter the focused button or link (otherwise the primary
// button), Escape the close button. Portable; the window layer feeds it keys
// and hands the activations to its scene as clicks.

#include <cstdint>
#include <optional>

#include "installer-windows-ui/accessible_page.hpp"

namespace velmor::ui {

enum class Key : std::uint8_t { Tab, ShiftTab, Space, Enter, Escape };

class KeyboardFocus {
 public:
  // Moves the focus or names the region a click lands on; nothing when the
  // page has nothing for the key. Any key makes the focus mark visible.
  std::optional<renderer::RegionKind> on_key(Key key, const AccessiblePage& page);
  // Forgets a focus the page no longer offers (another page, unavailable).
  void follow(const AccessiblePage& page);
  // Focus that a click or an assistive program gave; ignored outside the
  // page's focus order.
  void focus(renderer::RegionKind region, const AccessiblePage& page);

  std::optional<renderer::RegionKind> focused() const { return focused_; }
  // The focused region once a key has been pressed, as the mark shows it.
  std::optional<renderer::RegionKind> marked() const { return visible_ ? focused_ : std::nullopt; }

 private:
  std::optional<renderer::RegionKind> focused_;
  bool visible_ = false;
};

}  // namespace velmor::ui
