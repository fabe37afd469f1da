/*
 * Works on a page's elements without touching a window: which roles take the focus, what their
 * default action is called, and in what order they are read. The focus order follows the order of
 * the page's elements.
 */
#include "installer-windows-ui/accessible_page.hpp"

#include <algorithm>

namespace velmor::ui {

bool focusable(AccessibleRole role) {
  return role == AccessibleRole::PushButton || role == AccessibleRole::CheckBox || role == AccessibleRole::Link;
}

std::string default_action(const AccessibleElement& element) {
  switch (element.role) {
    case AccessibleRole::PushButton:
      return "按";
    case AccessibleRole::CheckBox:
      return element.checked ? "清除" : "选中";
    case AccessibleRole::Link:
      return "跳转";
    default:
      return {};
  }
}

std::vector<renderer::HitRegion> reading_order(std::vector<renderer::HitRegion> regions) {
  // Stable, so regions at the same height keep their table order.
  std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a.rect.y < b.rect.y; });
  // Rows: a label set a few pixels lower than the button beside it reads as
  // one line with it.
  auto row = regions.begin();
  while (row != regions.end()) {
    // Summed in 64 bits, so a large y plus height cannot overflow. A row with y 100 and height 40
    // ends at 140: a label at 110 joins it, a region at 140 starts the next.
    const auto bottom = static_cast<std::int64_t>(row->rect.y) + row->rect.height;
    auto end = std::find_if(row, regions.end(), [&](const auto& r) { return r.rect.y >= bottom; });
    std::stable_sort(row, end, [](const auto& a, const auto& b) { return a.rect.x < b.rect.x; });
    row = end;
  }
  return regions;
}

std::vector<renderer::RegionKind> focus_order(const AccessiblePage& page) {
  std::vector<renderer::RegionKind> order;
  for (const auto& element : page.elements) {
    if (focusable(element.role) && !element.unavailable) order.push_back(element.region);
  }
  return order;
}

const AccessibleElement* find_element(const AccessiblePage& page, renderer::RegionKind region) {
  // The pointer leads into `page` and is good while its elements stay unchanged.
  for (const auto& element : page.elements) {
    if (element.region == region) return &element;
  }
  return nullptr;
}

}  // namespace velmor::ui
