#include "installer-download/version_number.hpp"

#include <cstddef>
#include <cstdint>

namespace velmor::download {

bool is_version_number(std::string_view text) {
  std::size_t parts = 0;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    if (part.empty() || part.size() > 6) return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (++parts > 4) return false;
    if (dot == std::string_view::npos) return parts >= 2;
    text.remove_prefix(dot + 1);
  }
}

std::optional<std::strong_ordering> compare_versions(std::string_view a, std::string_view b) {
  if (!is_version_number(a) || !is_version_number(b)) return std::nullopt;
  // Takes the next part's value (six digits at most) and moves past it.
  const auto next = [](std::string_view& text) {
    std::uint32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != '.'; ++i) value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return value;
  };
  while (!a.empty() || !b.empty()) {
    if (const auto order = next(a) <=> next(b); order != 0) return order;
  }
  return std::strong_ordering::equal;
}

}  // namespace velmor::download
