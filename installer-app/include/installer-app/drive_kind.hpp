#pragma once
// The kind of drive a volume sits on, from what the storage queries about its
// device answered, so that the rule holds where those queries cannot be made.

#include <optional>

#include "installer-renderer/setup_scene.hpp"

namespace velmor::app {

// `bus_type` is the device's STORAGE_BUS_TYPE, `incurs_seek_penalty` its seek
// penalty; each is nothing when its query failed. An NVMe bus is Nvme
// whatever the seek penalty; otherwise the seek penalty tells Hdd from Ssd,
// and without it the kind is Unknown.
renderer::DriveKind drive_kind_from_queries(std::optional<int> bus_type, std::optional<bool> incurs_seek_penalty);

}  // namespace velmor::app
