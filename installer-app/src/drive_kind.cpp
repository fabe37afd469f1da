/*
 * Sorts a drive by two optional answers. The bus type goes first, so 17 gives Nvme even without a
 * seek answer.
 */
#include "installer-app/drive_kind.hpp"

namespace velmor::app {

using renderer::DriveKind;

DriveKind drive_kind_from_queries(std::optional<int> bus_type, std::optional<bool> incurs_seek_penalty) {
  constexpr int kBusTypeNvme = 17;
  if (bus_type == kBusTypeNvme) return DriveKind::Nvme;
  if (!incurs_seek_penalty) return DriveKind::Unknown;
  return *incurs_seek_penalty ? DriveKind::Hdd : DriveKind::Ssd;
}

}  // namespace velmor::app
