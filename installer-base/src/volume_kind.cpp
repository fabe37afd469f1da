/*
 * Sorts the volume a file lies on into kinds and words the reason when it is not a local fixed
 * one. Two classifiers turn a device type with its characteristics, and a drive type number, into
 * the same VolumeKind. drive_root_of cuts a final path down to the root whose drive type can be
 * asked, and nonlocal_reason judges the gathered facts together.
 */
#include "installer-base/volume_kind.hpp"

namespace velmor::base {

namespace {

// winioctl.h's device types and characteristics, which portable code has no
// header for.
constexpr std::uint32_t kDeviceCdRom = 0x02, kDeviceCdRomFileSystem = 0x03, kDeviceDfs = 0x06, kDeviceDisk = 0x07,
                        kDeviceDiskFileSystem = 0x08, kDeviceMultiUncProvider = 0x10, kDeviceNetwork = 0x12,
                        kDeviceNetworkFileSystem = 0x14, kDeviceVirtualDisk = 0x24, kDeviceNetworkRedirector = 0x28,
                        kDeviceDvd = 0x33, kDeviceDfsFileSystem = 0x35, kDeviceDfsVolume = 0x36;
constexpr std::uint32_t kRemovableMedia = 0x01, kRemoteDevice = 0x10;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool starts_with_unc_prefix(std::string_view path) {
  if (path.size() < 8 || !path.starts_with("\\\\?\\")) return false;
  const auto unc = path.substr(4, 4);
  return (unc[0] == 'U' || unc[0] == 'u') && (unc[1] == 'N' || unc[1] == 'n') && (unc[2] == 'C' || unc[2] == 'c') &&
         is_separator(unc[3]);
}

std::string reason_for(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::Remote:
      return "it lies on a network drive";
    case VolumeKind::Removable:
      return "it lies on a removable drive";
    case VolumeKind::Optical:
      return "it lies on an optical drive";
    case VolumeKind::RamDisk:
      return "it lies on a RAM disk";
    case VolumeKind::Fixed:
    case VolumeKind::Unknown:
    case VolumeKind::NoRoot:
      break;
  }
  return "its drive type is unknown";
}

}  // namespace

VolumeKind volume_kind_of_device(std::uint32_t device_type, std::uint32_t characteristics) {
  // A redirector may present itself as a disk; its remote mark decides.
  if ((characteristics & kRemoteDevice) != 0) return VolumeKind::Remote;
  switch (device_type) {
    case kDeviceCdRom:
    case kDeviceCdRomFileSystem:
    case kDeviceDvd:
      return VolumeKind::Optical;
    case kDeviceVirtualDisk:
      return VolumeKind::RamDisk;
    case kDeviceDfs:
    case kDeviceMultiUncProvider:
    case kDeviceNetwork:
    case kDeviceNetworkFileSystem:
    case kDeviceNetworkRedirector:
    case kDeviceDfsFileSystem:
    case kDeviceDfsVolume:
      return VolumeKind::Remote;
    case kDeviceDisk:
    case kDeviceDiskFileSystem:
      // The removable mark counts for disks alone: type 0x07 with 0x01 is Removable, but with 0x11
      // the remote test above has already answered.
      return (characteristics & kRemovableMedia) != 0 ? VolumeKind::Removable : VolumeKind::Fixed;
    default:
      return VolumeKind::Unknown;
  }
}

// Takes GetDriveTypeW's numbers; 0 and anything above 6 become Unknown.
VolumeKind volume_kind_of_drive_type(unsigned drive_type) {
  switch (drive_type) {
    case 1:
      return VolumeKind::NoRoot;
    case 2:
      return VolumeKind::Removable;
    case 3:
      return VolumeKind::Fixed;
    case 4:
      return VolumeKind::Remote;
    case 5:
      return VolumeKind::Optical;
    case 6:
      return VolumeKind::RamDisk;
    default:
      return VolumeKind::Unknown;
  }
}

std::optional<std::string> drive_root_of(std::string_view final_path) {
  if (starts_with_unc_prefix(final_path)) return "\\\\";
  auto path = final_path;
  if (path.starts_with("\\\\?\\")) {
    path.remove_prefix(4);
  } else if (path.size() >= 3 && is_separator(path[0]) && is_separator(path[1]) && path[2] != '?' && path[2] != '.' &&
             !is_separator(path[2])) {
    return "\\\\";
  }
  if (path.size() < 2 || !is_letter(path[0]) || path[1] != ':') return std::nullopt;
  // A bare C: passes and gives C:\, while C:x, relative to the drive's current directory, gives no
  // root.
  if (path.size() > 2 && !is_separator(path[2])) return std::nullopt;
  return std::string{path[0], ':', '\\'};
}

// Empty only if no remote protocol is reported and both kinds are Fixed, so a root left Unknown
// still yields a reason. The first fact that fails picks the text.
std::optional<std::string> nonlocal_reason(const VolumeFacts& facts) {
  if (facts.remote_protocol) return reason_for(VolumeKind::Remote);
  if (facts.device != VolumeKind::Fixed) return reason_for(facts.device);
  if (facts.root != VolumeKind::Fixed) return reason_for(facts.root);
  return std::nullopt;
}

}  // namespace velmor::base
