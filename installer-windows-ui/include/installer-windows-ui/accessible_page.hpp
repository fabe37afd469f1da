#pragma once
// A page as keyboards and assistive technology see it: one element per
// region, in reading order, with its role, texts and states. Portable; the
// window layer turns it into the system's accessible objects and moves the
// keyboard focus through it.

#include <cstdint>
#include <string>
#include <vector>

#include "installer-renderer/hit_regions.hpp"

namespace velmor::ui {

enum class AccessibleRole : std::uint8_t { PushButton, CheckBox, Link, EditablePath, ProgressBar, StaticText };

struct AccessibleElement {
  renderer::RegionKind region = renderer::RegionKind::Close;
  AccessibleRole role = AccessibleRole::StaticText;
  renderer::Rect rect;       // logical pixels, window coordinates
  std::string name;          // the text drawn for it, or its label
  std::string value;         // the path field's path, the progress bar's percentage
  std::string description;   // what the page shows beside it
  bool checked = false;      // check boxes only
  bool unavailable = false;  // shown, but a click does nothing now
};

struct AccessiblePage {
  std::vector<AccessibleElement> elements;
};

// Push buttons, check boxes and links: what a click acts on.
bool focusable(AccessibleRole role);

// What activating the element does, as the system's default action names it.
std::string default_action(const AccessibleElement& element);

// The regions in reading order: rows top to bottom (a region whose top lies
// within the row's first region starts no new row), each left to right.
std::vector<renderer::HitRegion> reading_order(std::vector<renderer::HitRegion> regions);

// The regions Tab moves through: focusable and available, in page order.
std::vector<renderer::RegionKind> focus_order(const AccessiblePage& page);

// The element of `region`, or null.
const AccessibleElement* find_element(const AccessiblePage& page, renderer::RegionKind region);
// A pointer into a page about to end would dangle.
const AccessibleElement* find_element(AccessiblePage&& page, renderer::RegionKind region) = delete;

}  // namespace velmor::ui
