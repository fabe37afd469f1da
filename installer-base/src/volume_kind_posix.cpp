// The test systems' volume kinds, from the file system the descriptor lies
// on: network and optical file systems by their magic numbers, anything else
// local and fixed.
#include <sys/vfs.h>

#include "installer-base/system_error.hpp"
#include "installer-base/volume_kind.hpp"

namespace velmor::base {

namespace {

VolumeKind kind_of_file_system(unsigned long magic) {
  switch (magic) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x564C:      // NCP
    case 0x01021997:  // 9P
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
      return VolumeKind::Remote;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
      return VolumeKind::Optical;
    default:
      return VolumeKind::Fixed;
  }
}

}  // namespace

Result<VolumeFacts> volume_facts_of(std::intptr_t handle) {
  struct statfs st {};
  if (fstatfs(static_cast<int>(handle), &st) != 0) return fail(last_system_error_text());
  const auto kind = kind_of_file_system(static_cast<unsigned long>(st.f_type));
  return VolumeFacts{kind, kind, kind == VolumeKind::Remote};
}

}  // namespace velmor::base
