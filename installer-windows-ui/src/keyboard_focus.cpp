/*
 * Keeps track of which element of a page has the keyboard focus and turns keys into the region to
 * activate. Tab and Shift+Tab move the focus and activate nothing; the other keys return a region,
 * or nothing, and leave acting on it to the caller. The page is passed in on each call, and a
 * focus missing from its focus order is dropped before a key is handled.
 */
#include "installer-windows-ui/keyboard_focus.hpp"

#include <algorithm>

namespace velmor::ui {

using renderer::RegionKind;

namespace {

std::optional<RegionKind> present(const AccessiblePage& page, RegionKind region) {
  const auto* element = find_element(page, region);
  // An unavailable element counts as absent, so Enter and Escape can't activate it.
  if (element == nullptr || element->unavailable) return std::nullopt;
  return region;
}

}  // namespace

std::optional<RegionKind> KeyboardFocus::on_key(Key key, const AccessiblePage& page) {
  visible_ = true;
  follow(page);
  const auto order = focus_order(page);
  switch (key) {
    case Key::Tab:
    case Key::ShiftTab: {
      if (order.empty()) return std::nullopt;
      const auto n = static_cast<std::ptrdiff_t>(order.size());
      // After follow, a set focus is in the order, so the index is valid; -1 stands for no focus.
      const auto at = focused_ ? std::find(order.begin(), order.end(), *focused_) - order.begin() : -1;
      // From no focus, Tab starts at the first element and Shift+Tab at the last.
      const auto next = key == Key::Tab ? (at + 1) % n : (at <= 0 ? n - 1 : at - 1);
      focused_ = order[static_cast<std::size_t>(next)];
      return std::nullopt;
    }
    case Key::Space:
      return focused_;
    case Key::Enter: {
      const auto* element = focused_ ? find_element(page, *focused_) : nullptr;
      // A check box under the focus leaves Enter to the default button.
      if (element != nullptr && element->role != AccessibleRole::CheckBox) return focused_;
      return present(page, RegionKind::PrimaryButton);
    }
    case Key::Escape:
      return present(page, RegionKind::Close);
  }
  return std::nullopt;
}

void KeyboardFocus::follow(const AccessiblePage& page) {
  if (!focused_) return;
  const auto order = focus_order(page);
  if (std::find(order.begin(), order.end(), *focused_) == order.end()) focused_.reset();
}

void KeyboardFocus::focus(RegionKind region, const AccessiblePage& page) {
  const auto order = focus_order(page);
  // A region outside the focus order leaves the earlier focus in place.
  if (std::find(order.begin(), order.end(), region) != order.end()) focused_ = region;
}

}  // namespace velmor::ui
