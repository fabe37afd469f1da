/*
 * Checks how a volume is judged local or not, from the raw answers up to the verdict. Tables feed
 * the pure functions: device answers and drive type numbers become a VolumeKind, a final path
 * becomes the root to ask about, and three combined facts become a reason for refusal or nothing.
 * The last test takes the same route through a real open directory, so it depends on the machine
 * it runs on.
 */
#include "installer-base/volume_kind.hpp"

#include <gtest/gtest.h>

#include "installer-base/private_directory.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::base {
namespace {

// The answers Windows gives for the volumes a temporary directory may lie
// on, as FILE_FS_DEVICE_INFORMATION reports them.
TEST(VolumeKind, DeviceAnswersMapAsTheDriveTypeQueryMapsThem) {
  constexpr std::uint32_t kRemovable = 0x01, kRemote = 0x10, kMounted = 0x20;
  // The rows fix an order of precedence. The remote mark beats both the device type and the
  // removable mark: 0x08 with kRemote | kRemovable is Remote. The optical types in turn beat the
  // removable mark, so 0x03 with kRemovable is Optical, while 0x08 with it is Removable.
  const struct {
    const char* name;
    std::uint32_t device_type;
    std::uint32_t characteristics;
    VolumeKind kind;
  } cases[] = {
      {"NTFS on a disk", 0x08, kMounted, VolumeKind::Fixed},
      {"a raw disk device", 0x07, 0, VolumeKind::Fixed},
      {"a USB stick", 0x08, kRemovable | kMounted, VolumeKind::Removable},
      {"the SMB redirector", 0x14, kRemote, VolumeKind::Remote},
      {"a network file system without the remote mark", 0x14, 0, VolumeKind::Remote},
      {"a redirector that says disk", 0x08, kRemote | kMounted, VolumeKind::Remote},
      {"a removable disk with the remote mark", 0x08, kRemote | kRemovable, VolumeKind::Remote},
      {"the multiple UNC provider", 0x10, 0, VolumeKind::Remote},
      {"DFS", 0x06, 0, VolumeKind::Remote},
      {"a CD", 0x03, kRemovable, VolumeKind::Optical},
      {"a DVD", 0x33, kRemovable, VolumeKind::Optical},
      {"a RAM disk", 0x24, 0, VolumeKind::RamDisk},
      {"a named pipe", 0x11, 0, VolumeKind::Unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(volume_kind_of_device(c.device_type, c.characteristics), c.kind) << c.name;
  }
  // Indexed by the number GetDriveType returns, so the order of the elements matters: 3 is Fixed,
  // 4 is Remote. The last element, 7, lies past the defined values and must come out as Unknown.
  const VolumeKind by_drive_type[] = {VolumeKind::Unknown, VolumeKind::NoRoot, VolumeKind::Removable,
                                      VolumeKind::Fixed,   VolumeKind::Remote, VolumeKind::Optical,
                                      VolumeKind::RamDisk, VolumeKind::Unknown};
  for (unsigned type = 0; type < std::size(by_drive_type); ++type) {
    EXPECT_EQ(volume_kind_of_drive_type(type), by_drive_type[type]) << type;
  }
}

TEST(VolumeKind, DriveRootOfAFinalPath) {
  const struct {
    const char* path;
    std::optional<std::string> root;
  } cases[] = {
      {"\\\\?\\C:\\Users\\u\\AppData\\Local\\Temp\\velmor-installer", "C:\\"},
      {"C:\\Windows\\Temp", "C:\\"},
      {"d:", "d:\\"},
      {"\\\\?\\N:", "N:\\"},
      {"\\\\?\\UNC\\server\\share\\temp", "\\\\"},
      {"\\\\?\\unc/server/share", "\\\\"},
      {"\\\\server\\share\\temp", "\\\\"},
      {"//server/share", "\\\\"},
      {"\\\\?\\Volume{0b4c5a2e-1d7f-4e0a-9a35-6f1d2c3b4a59}\\temp", std::nullopt},
      {"\\\\.\\C:\\x", std::nullopt},
      {"\\\\?\\UNCX\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"1:\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(drive_root_of(c.path), c.root) << c.path;
}

// Every fact must say local and fixed: the handle's own device, its root's
// drive type and the remote-protocol query each catch what another misses.
TEST(VolumeKind, OnlyAVolumeEveryFactCallsLocalAndFixedIsLocal) {
  // Facts are listed as device, root, remote protocol. One bad fact is enough, and its reason is
  // the one given: Removable with a Fixed root still reports a removable drive. NoRoot and Unknown
  // share one text.
  const struct {
    const char* name;
    VolumeFacts facts;
    std::optional<std::string> reason;
  } cases[] = {
      {"a local disk", {VolumeKind::Fixed, VolumeKind::Fixed, false}, std::nullopt},
      {"a mapped network drive", {VolumeKind::Remote, VolumeKind::Remote, true}, "it lies on a network drive"},
      {"a share only the protocol query tells",
       {VolumeKind::Fixed, VolumeKind::Fixed, true},
       "it lies on a network drive"},
      {"a drive only its root's type tells (Wine)",
       {VolumeKind::Fixed, VolumeKind::Remote, false},
       "it lies on a network drive"},
      {"a removable volume mounted in a folder of C:",
       {VolumeKind::Removable, VolumeKind::Fixed, false},
       "it lies on a removable drive"},
      {"a CD", {VolumeKind::Fixed, VolumeKind::Optical, false}, "it lies on an optical drive"},
      {"a RAM disk", {VolumeKind::RamDisk, VolumeKind::RamDisk, false}, "it lies on a RAM disk"},
      {"a volume without a drive name", {VolumeKind::Fixed, VolumeKind::Unknown, false}, "its drive type is unknown"},
      {"no root there", {VolumeKind::Fixed, VolumeKind::NoRoot, false}, "its drive type is unknown"},
      {"an unknown device", {VolumeKind::Unknown, VolumeKind::Fixed, false}, "its drive type is unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(nonlocal_reason(c.facts), c.reason) << c.name;
}

// The test machine's temporary directory, asked of the open directory as
// the installer asks it.
TEST(VolumeKind, TheTemporaryDirectoryHereIsLocal) {
  // Holds only where the temporary directory is on a fixed local disk; on a RAM disk or a share
  // the expectations below fail.
  test_support::TempDirectory temp{"volume"};
  auto opened = PrivateDirectory::open(temp / "private");
  ASSERT_TRUE(opened) << opened.error();
  const auto facts = volume_facts_of(opened->native_handle());
  ASSERT_TRUE(facts) << facts.error();
  EXPECT_EQ(facts->device, VolumeKind::Fixed);
  EXPECT_EQ(facts->root, VolumeKind::Fixed);
  EXPECT_FALSE(facts->remote_protocol);
  // Two layers: value() needs the query itself to have succeeded, and the nullopt inside then
  // means no reason against the directory.
  EXPECT_EQ(opened->nonlocal_reason().value(), std::nullopt);
  // The first handle is still open here, so open_local must accept a directory that exists and is
  // already held.
  auto local = PrivateDirectory::open_local(temp / "private");
  EXPECT_TRUE(local) << local.error();
}

}  // namespace
}  // namespace velmor::base
