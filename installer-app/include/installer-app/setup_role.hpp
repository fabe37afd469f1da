#pragma once
// Which role a run of Setup.exe plays, from what its own file carries and
// its first argument.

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

SetupRole select_setup_role(bool carries_payload, std::span<const base::OsString> arguments);

// Whether the run counts as silent: any argument is exactly "--silent".
bool silent_requested(std::span<const base::OsString> arguments);

}  // namespace velmor::app
