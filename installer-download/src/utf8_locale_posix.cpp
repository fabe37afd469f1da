#include "utf8_locale.hpp"

#include <locale.h>

namespace velmor::download::detail {

Utf8Locale::Utf8Locale() {
  const locale_t own = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (own == static_cast<locale_t>(nullptr)) return;
  own_ = own;
  previous_ = uselocale(own);
}

Utf8Locale::~Utf8Locale() {
  if (own_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(own_));
}

}  // namespace velmor::download::detail
