#pragma once
// Whether an open file is a link, asked of its handle so that what is
// checked is what is then used.

#include <windows.h>

#include "installer-base/reparse_answer.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

// The attributes and reparse tag of `file`, which must have been opened with
// FILE_FLAG_OPEN_REPARSE_POINT (or it names the link's target); the tag is
// left out where the file system answers no tag query. Fails with the
// system's text when not even its attributes can be read.
Result<EntryAnswer> answer_of(HANDLE file);

// Tests only, to show what the walkers do with answers Wine never gives:
// `answer` sees every handle answer_of is asked about with the system's
// answer and returns the one to use; null gives the system's back. Never
// set outside tests.
using AnswerOverride = Result<EntryAnswer> (*)(HANDLE file, Result<EntryAnswer> system);
void override_answers_for_testing(AnswerOverride answer);

// answers_link of answer_of: true for a name-surrogate reparse point
// (symbolic link, junction), and for any reparse point whose tag cannot be
// read.
Result<bool> is_link(HANDLE file);

}  // namespace velmor::base
