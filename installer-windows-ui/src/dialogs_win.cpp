/*
 * Shows the message boxes and turns the button pressed into an answer or an error. All of them go
 * through message_box, which converts the texts and picks the owner window.
 */
#include <windows.h>

#include "installer-base/utf.hpp"
#include "installer-windows-ui/dialogs.hpp"
#include "installer-windows-ui/layered_window.hpp"

namespace velmor::ui {

namespace {

int message_box(std::string_view text, std::string_view caption, UINT flags) {
  // A text that cannot be converted is shown empty; the box still appears.
  const auto wide_text = base::to_wide(text).value_or(L"");
  const auto wide_caption = base::to_wide(caption).value_or(L"");
  // Modal to the window on screen, so that it cannot be clicked or closed
  // behind the box; without one, task-modal flags keep the thread's windows
  // still.
  return MessageBoxW(owner_window(), wide_text.c_str(), wide_caption.c_str(), flags);
}

base::Result<Answer> question(std::string_view text, UINT flags) {
  // A yes/no box offers no cancel, so what remains for the default case is the 0 of a failed call.
  switch (message_box(text, kQuestionCaption, flags)) {
    case IDYES:
      return Answer::Yes;
    case IDNO:
      return Answer::No;
    default:
      return base::fail("MessageBoxW failed");
  }
}

}  // namespace

base::Status show_warning_notice(std::string_view text, std::string_view caption) {
  if (message_box(text, caption, MB_OK | MB_ICONWARNING) == 0) return base::fail("MessageBoxW failed");
  return {};
}

base::Result<Answer> ask_warning_question(std::string_view text) {
  // The second button, No, is the default, so a hasty Enter does not agree.
  return question(text, MB_TASKMODAL | MB_DEFBUTTON2 | MB_ICONWARNING | MB_YESNO);
}

base::Result<Answer> ask_confirmation_question(std::string_view text) {
  return question(text, MB_TASKMODAL | MB_DEFBUTTON2 | MB_ICONINFORMATION | MB_YESNO);
}

base::Result<bool> ask_retry(std::string_view text, std::string_view caption) {
  switch (message_box(text, caption, MB_TASKMODAL | MB_ICONINFORMATION | MB_RETRYCANCEL)) {
    case IDRETRY:
      return true;
    // Cancelling, also with Esc, is a normal answer and not an error.
    case IDCANCEL:
      return false;
    default:
      return base::fail("MessageBoxW failed");
  }
}

}  // namespace velmor::ui
