/*
 * Answers the questions about drives that choosing an install location needs, through Win32 calls.
 * Volumes are listed with free space, label and seek penalty, and these candidates feed the
 * portable ranking that yields the default location. Paths that don't exist yet are resolved to
 * their nearest existing ancestor before a volume is queried. A failed device query gives an
 * unknown value rather than an error, so odd hardware doesn't stop the install.
 */
#include <windows.h>

#include <winioctl.h>

#include <vector>

#include "installer-app/drive_kind.hpp"
#include "installer-app/install_location.hpp"
#include "installer-app/installer_log.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/known_folders.hpp"

namespace velmor::app {

namespace {

namespace fs = std::filesystem;

// The path itself or its first ancestor whose metadata can be read.
std::optional<std::wstring> nearest_existing(const fs::path& path) {
  fs::path current = path;
  for (;;) {
    if (GetFileAttributesW(current.c_str()) != INVALID_FILE_ATTRIBUTES) return current.native();
    const auto parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    current = parent;
  }
}

// Asks for no access rights at all, which is enough for the property queries below and works
// without elevation. Read and write sharing lets the open succeed while the volume is in use.
base::UniqueFile open_device(const std::wstring& name) {
  return base::UniqueFile(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// true: incurs a seek penalty; nothing when the query fails.
std::optional<bool> seek_penalty(HANDLE device) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceSeekPenaltyProperty;
  query.QueryType = PropertyStandardQuery;
  DEVICE_SEEK_PENALTY_DESCRIPTOR descriptor{};
  static_assert(sizeof(descriptor) == 12);
  DWORD returned = 0;
  if (!DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &descriptor, sizeof(descriptor),
                       &returned, nullptr) ||
      returned < sizeof(descriptor)) {
    return std::nullopt;
  }
  return descriptor.IncursSeekPenalty != FALSE;
}

// The device's STORAGE_BUS_TYPE; nothing when the query fails.
std::optional<int> bus_type(HANDLE device) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = StorageDeviceProperty;
  query.QueryType = PropertyStandardQuery;
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  static_assert(sizeof(descriptor) >= 40);
  DWORD returned = 0;
  // Only the fixed head of a variable-length descriptor is requested. BusType lies within it, so
  // the vendor and product strings that follow aren't needed.
  constexpr DWORD kDescriptorBytes = 40;
  if (!DeviceIoControl(device, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), &descriptor, kDescriptorBytes,
                       &returned, nullptr) ||
      returned < kDescriptorBytes) {
    return std::nullopt;
  }
  return static_cast<int>(descriptor.BusType);
}

SeekPenalty seek_penalty_of_drive(const std::wstring& root) {
  const bool letter =
      root.size() == 3 && ((root[0] >= L'A' && root[0] <= L'Z') || (root[0] >= L'a' && root[0] <= L'z'));
  if (!letter || root[1] != L':' || root[2] != L'\\') return SeekPenalty::Unknown;
  const auto device = open_device(L"\\\\.\\" + root.substr(0, 2));
  if (!device) return SeekPenalty::Unknown;
  const auto penalty = seek_penalty(device.get());
  if (!penalty) return SeekPenalty::Unknown;
  return *penalty ? SeekPenalty::Incurred : SeekPenalty::None;
}

std::vector<DriveCandidate> fixed_drives() {
  std::vector<DriveCandidate> drives;
  // With no buffer the call returns the length needed. The buffer is zeroed and one element
  // larger, so the list stays terminated.
  const DWORD length = GetLogicalDriveStringsW(0, nullptr);
  if (length == 0) return drives;
  std::vector<wchar_t> buffer(length + 1, L'\0');
  const DWORD written = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), buffer.data());
  // A result larger than the buffer means the list grew between the two calls; nothing usable was
  // written then, and no drives are reported.
  if (written == 0 || written > buffer.size()) return drives;
  for (const wchar_t* root = buffer.data(); *root != L'\0'; root += wcslen(root) + 1) {
    if (GetDriveTypeW(root) != DRIVE_FIXED) continue;
    auto free = free_space(root);
    // A volume without readable free space can't be ranked and is left out, whereas an unreadable
    // label below merely stays empty.
    if (!free) continue;
    DriveCandidate d;
    d.root = base::from_wide_lossy(root);
    d.free_bytes = *free;
    d.seek_penalty = seek_penalty_of_drive(root);
    wchar_t label[MAX_PATH + 1] = {};
    if (GetVolumeInformationW(root, label, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
      d.label = base::from_wide_lossy(label);
    }
    drives.push_back(std::move(d));
  }
  return drives;
}

}  // namespace

// Counts the bytes available to the calling user, which can be less than the volume's total free
// space when quotas apply. The path need not exist yet: for a new folder on D: the nearest
// existing parent is measured.
base::Result<std::uint64_t> free_space(const fs::path& path) {
  const auto existing = nearest_existing(path);
  if (!existing) return base::fail("install path has no existing ancestor");
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(existing->c_str(), &available, nullptr, nullptr)) {
    return base::fail(base::last_system_error_text());
  }
  return available.QuadPart;
}

DriveKind drive_kind(const fs::path& path) {
  const auto existing = nearest_existing(path);
  if (!existing) return DriveKind::Unknown;
  // Room for the longest extended Windows path, so a deep mount point isn't cut off.
  std::vector<wchar_t> mount(32768, L'\0');
  if (!GetVolumePathNameW(existing->c_str(), mount.data(), static_cast<DWORD>(mount.size()))) return DriveKind::Unknown;
  wchar_t volume[64] = {};
  // Going through the volume name rather than a drive letter also covers volumes mounted in a
  // folder.
  if (!GetVolumeNameForVolumeMountPointW(mount.data(), volume, 64)) return DriveKind::Unknown;
  std::wstring name(volume);
  if (!name.ends_with(L'\\')) return DriveKind::Unknown;
  // The name comes back with a trailing backslash, which would make CreateFileW open the volume's
  // root directory; the device queries need the volume itself.
  name.pop_back();
  const auto device = open_device(name);
  if (!device) return DriveKind::Unknown;
  const auto bus = bus_type(device.get());
  const auto penalty = seek_penalty(device.get());
  // Either query may have failed; both optionals are handed on, and the classification deals with
  // the gaps.
  return drive_kind_from_queries(bus, penalty);
}

// Both known folders are required: Program Files supplies the path to rebuild, and the Windows
// folder tells which drive is the system drive to avoid.
base::Result<std::string> system_default_install_location(const presentation::ApplicationConfiguration& configuration) {
  auto program_files = platform::known_folder_path(platform::KnownFolder::ProgramFilesX64);
  if (!program_files) return base::fail(program_files.error());
  auto windows = platform::known_folder_path(platform::KnownFolder::Windows);
  if (!windows) return base::fail(windows.error());
  return default_install_location(fixed_drives(), *program_files, *windows,
                                  configuration.installer.install_directory_name);
}

LocationSources system_location_sources() {
  LocationSources sources;
  sources.recorded = [](std::string_view key) { return platform::read_recorded_install_choices(key); };
  sources.default_location = system_default_install_location;
  sources.log = [](std::string_view line) { append_log_line(line); };
  return sources;
}

}  // namespace velmor::app
