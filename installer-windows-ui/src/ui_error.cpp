#include "installer-windows-ui/ui_error.hpp"

#ifdef _WIN32
#include "installer-base/system_error.hpp"
#endif

namespace velmor::ui {

std::string UiError::text() const {
  switch (kind_) {
    case Kind::Controller:
      return "window controller failed: " + detail_;
    case Kind::Gdi:
      return "Windows GDI operation failed: " + detail_;
    case Kind::Windows:
      return "Windows API failed: " + detail_;
    case Kind::InvalidGeometry:
      return "invalid text surface or rectangle";
    case Kind::RunEnded:
      return detail_;
  }
  return "invalid text surface or rectangle";
}

#ifdef _WIN32
UiError UiError::last_windows_error() { return windows(base::last_system_error_text()); }
#endif

}  // namespace velmor::ui
