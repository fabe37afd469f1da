// The volume an open handle lies on, asked of the handle itself: its device's
// type and marks, whether its file system speaks a remote protocol, and the
// drive type of the root its final path names (the one answer Wine gives for
// drives configured as network or optical).
#define WIN32_NO_STATUS
#include <windows.h>
#undef WIN32_NO_STATUS

#include <ntstatus.h>
#include <winternl.h>

#include "installer-base/final_path.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/volume_kind.hpp"

namespace velmor::base {

Result<VolumeFacts> volume_facts_of(std::intptr_t handle) {
  const auto file = reinterpret_cast<HANDLE>(handle);
  VolumeFacts facts;
  FILE_FS_DEVICE_INFORMATION device{};
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtQueryVolumeInformationFile(file, &io, &device, sizeof(device), FileFsDeviceInformation);
  if (!NT_SUCCESS(status)) return fail(system_error_text(RtlNtStatusToDosError(status)));
  facts.device = volume_kind_of_device(device.DeviceType, device.Characteristics);
  FILE_REMOTE_PROTOCOL_INFO remote{};
  facts.remote_protocol = GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &remote, sizeof(remote)) != FALSE;
  // A volume with no drive name stays of unknown kind.
  if (const auto where = final_path_of(handle)) {
    if (const auto root = drive_root_of(os_to_utf8_lossy(where->native()))) {
      facts.root =
          *root == "\\\\" ? VolumeKind::Remote : volume_kind_of_drive_type(GetDriveTypeW(utf8_to_os(*root).c_str()));
    }
  }
  return facts;
}

}  // namespace velmor::base
