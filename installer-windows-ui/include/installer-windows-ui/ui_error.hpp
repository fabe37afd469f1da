#pragma once
// Failures of the window layer and of text drawing.

#include <string>

namespace velmor::ui {

class UiError {
 public:
  enum class Kind { Controller, Gdi, Windows, InvalidGeometry, RunEnded };

  static UiError controller(std::string text) { return UiError(Kind::Controller, std::move(text)); }
  // A scene's failure that ends the run as the process's own, not as the
  // window's: its text stands alone, through any redraw.
  static UiError run_ended(std::string text) { return UiError(Kind::RunEnded, std::move(text)); }
  // `call` names the GDI function that failed.
  static UiError gdi(std::string call) { return UiError(Kind::Gdi, std::move(call)); }
  // `message` is the system's text for the error code.
  static UiError windows(std::string message) { return UiError(Kind::Windows, std::move(message)); }
  static UiError invalid_geometry() { return UiError(Kind::InvalidGeometry, {}); }
#ifdef _WIN32
  // GetLastError() of the failed call.
  static UiError last_windows_error();
#endif

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string text() const;
  bool operator==(const UiError&) const = default;

 private:
  UiError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace velmor::ui
