#pragma once
// System message boxes with the button sets the flows rely on, and the check
// a web address passes before the desktop shell is handed it.

#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::ui {

inline constexpr std::string_view kQuestionCaption = "维尔莫安装程序";

enum class Answer { Yes, No };

// At least "https://" in lower case and no control character anywhere.
bool is_openable_https_address(std::string_view address);

#ifdef _WIN32
// MB_OK | MB_ICONWARNING. Every box is owned by owner_window() when there is one.
base::Status show_warning_notice(std::string_view text, std::string_view caption);
// Task-modal Yes/No, No the default: with a warning icon, and with an
// information icon for confirmations.
base::Result<Answer> ask_warning_question(std::string_view text);
base::Result<Answer> ask_confirmation_question(std::string_view text);
// Retry/Cancel with an information icon; true for Retry.
base::Result<bool> ask_retry(std::string_view text, std::string_view caption);
#endif

}  // namespace velmor::ui
