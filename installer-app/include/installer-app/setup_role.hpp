#pragma once
// Which role a run of Setup.exe plays, from the build it is, what its own
// file carries and its first argument.

#include <span>
#include <string>
#include <string_view>

#include "installer-base/os_string.hpp"

namespace velmor::app {

enum class SetupRole {
  FullInstaller,       // a payload bundle is appended to the executable
  DevelopmentCommand,  // no payload, and the first argument names a command
  WithoutPayload,      // the online installer or the in-place update
};

// The production Setup.exe has no development commands: there the command
// words are ordinary unknown arguments of whichever role runs. The test
// deployment's Setup.exe, which the end-to-end tests and skin designers
// use, answers them.
enum class SetupBuild { Production, Development };

// "preview", "snapshot", "install-ui", "interactive", "install-directory".
bool is_development_word(std::string_view word);

SetupRole select_setup_role(SetupBuild build, bool carries_payload, std::span<const base::OsString> arguments);

// Whether the run counts as silent: any argument is exactly "--silent".
bool silent_requested(std::span<const base::OsString> arguments);

}  // namespace velmor::app
