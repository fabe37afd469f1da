#pragma once
// What the elevated process turns on for itself before it reads anything.

#include <string>

namespace velmor::app {

// Restricts the DLL search to the system directory, so that a DLL planted
// beside a downloaded installer is never loaded. Looked up, not imported:
// the old Windows that the version gate refuses must still load the program.
void restrict_dll_search();

// Refuses to follow a junction or link that a non-administrator made
// (redirection trust, enforced), where Windows offers it; older Windows has
// no such policy, and that is not an error. Returns the log line that says
// which it was.
std::string enforce_redirection_trust();

}  // namespace velmor::app
