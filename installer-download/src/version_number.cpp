#include "installer-download/version_number.hpp"

#include <cstddef>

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

}  // namespace velmor::download
