#pragma once
// What the elevated process turns on for itself before it reads anything.

namespace velmor::app {

// Refuses to follow a junction or link that a non-administrator made
// (redirection trust, enforced), where Windows offers it; older Windows has
// no such policy, and that is not an error.
void enforce_redirection_trust();

}  // namespace velmor::app
