#pragma once
// installer-pack's commands: turn a client's build output into a full
// installer or an update package, and check such files before they are
// published.

#include <vector>

#include "installer-base/os_string.hpp"

namespace velmor::pack {

// The arguments after the program name, as the system passed them; the
// process's exit code (2 for a usage error).
int run_command_line(std::vector<base::OsString> args);

}  // namespace velmor::pack
