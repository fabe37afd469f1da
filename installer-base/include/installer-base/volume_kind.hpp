#pragma once
// Whether an open directory lies on a local fixed drive. Bytes the elevated
// installer verified and then reads back must stay under the control of this
// machine: a network share is the server's to serve as it likes, and a
// removable or optical medium can be swapped. The Windows edge reads what
// the system says of the handle's volume into VolumeFacts; the rule is
// portable so that it is tested with the answers Windows would give.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::base {

// The kinds GetDriveTypeW tells apart.
enum class VolumeKind { Unknown, NoRoot, Removable, Fixed, Remote, Optical, RamDisk };

struct VolumeFacts {
  // What the volume device behind the handle itself reports.
  VolumeKind device = VolumeKind::Unknown;
  // The drive type of the root of the handle's final path.
  VolumeKind root = VolumeKind::Unknown;
  // The file system answered a remote-protocol query: only redirectors do.
  bool remote_protocol = false;
};

// The kind from a FILE_FS_DEVICE_INFORMATION's device type and
// characteristics, mapped as GetDriveTypeW maps them.
VolumeKind volume_kind_of_device(std::uint32_t device_type, std::uint32_t characteristics);

// The kind from a GetDriveTypeW value (DRIVE_UNKNOWN ... DRIVE_RAMDISK).
VolumeKind volume_kind_of_drive_type(unsigned drive_type);

// The drive root ("C:\") of a final path ("\\?\C:\x" or "C:\x"); "\\" for a
// share ("\\?\UNC\server\share\x", "\\server\share\x"); nothing for any
// other form (a volume without a letter).
std::optional<std::string> drive_root_of(std::string_view final_path);

// Nothing when every fact says local and fixed; otherwise why not, for the
// log: "it lies on a network drive", "it lies on a removable drive", "it lies
// on an optical drive", "it lies on a RAM disk", "its drive type is unknown".
std::optional<std::string> nonlocal_reason(const VolumeFacts& facts);

// What the system says of the volume an open directory or file (a HANDLE or
// descriptor) lies on; the system's text when it cannot be asked at all.
Result<VolumeFacts> volume_facts_of(std::intptr_t handle);

}  // namespace velmor::base
