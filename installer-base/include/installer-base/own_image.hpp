#pragma once
// The running program's own file, held open for the rest of the process with
// writing, renaming and deleting denied to everyone else: a file swapped in
// at its path while the installer waits is never the one it installs from.

#include "installer-base/input_file.hpp"
#include "installer-base/result.hpp"

namespace velmor::base {

// First thing in the process: notes which file the program was started from
// and opens it. Another instance started from the same file may hold it
// already; own_image() then tries again.
void open_own_image();

// The open file; an error before open_own_image. Opened now when it could
// not be at the start, and then only when it is still the file the program
// was started from. Readers take a
// duplicate() or seek before they read: the position is shared.
Result<InputFile*> own_image();

}  // namespace velmor::base
