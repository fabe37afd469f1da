/*
 * Asks an open handle for its file attributes and reparse tag and decides from them whether the
 * entry is a link. is_link takes its answer from answer_of, which lets an installed override
 * replace what the system said.
 */
#include <windows.h>

#include <atomic>

#include "installer-base/system_error.hpp"
#include "installer-base/win/link_check.hpp"

namespace velmor::base {

namespace {

std::atomic<AnswerOverride> answer_override = nullptr;

Result<EntryAnswer> system_answer(HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof(tag))) {
    return EntryAnswer{tag.FileAttributes, tag.ReparseTag};
  }
  // Some file systems answer no tag query: a reparse point of unknown kind
  // counts as a link.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return fail(last_system_error_text());
  // nullopt means the tag is unknown, not that there is none.
  return EntryAnswer{info.dwFileAttributes, std::nullopt};
}

}  // namespace

void override_answers_for_testing(AnswerOverride answer) { answer_override = answer; }

Result<EntryAnswer> answer_of(HANDLE file) {
  auto answer = system_answer(file);
  // Loaded once into a local, so the pointer tested is the one called.
  if (const auto override = answer_override.load()) return override(file, std::move(answer));
  return answer;
}

Result<bool> is_link(HANDLE file) {
  auto answer = answer_of(file);
  if (!answer) return fail(answer.error());
  return answers_link(*answer);
}

}  // namespace velmor::base
