#include "installer-platform/installation_security.hpp"

namespace velmor::platform {

// Program Files' list without what only Windows' own servicing needs: its
// owner and full control for TrustedInstaller give way to Administrators as
// owner. Its pairs of an entry for the folder and an inherit-only generic
// one become one inherited entry of the same mapped rights. CREATOR OWNER
// is left out: only SYSTEM and Administrators can make anything here, and
// they have full control already.
std::string_view installation_directory_sddl() {
  return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1200a9;;;S-1-15-2-1)"
         "(A;OICI;0x1200a9;;;S-1-15-2-2)";
}

// Users get this folder only: list, traverse and add a file (0x1200ab), so
// they can neither make a directory (nor a junction in its place) nor touch
// another user's file. What they make inherits only the OWNER RIGHTS entry:
// generic read and write and delete (0x13019f), without execute, so a file
// one user plants is never loaded as code for another, and without
// WRITE_DAC, so the owner cannot give it back.
std::string_view runtime_directory_sddl() {
  return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x13019f;;;OW)";
}

base::Result<ResetStep> reset_step(bool listed_directory, const base::EntryAnswer& opened) {
  if (base::answers_link(opened)) return ResetStep::LeaveLink;
  const bool directory = (opened.attributes & base::kAttributeDirectory) != 0;
  if (directory != listed_directory) return base::fail("replaced while it was read");
  return directory ? ResetStep::Directory : ResetStep::File;
}

}  // namespace velmor::platform
