// The drive-kind rule over the storage queries' answers, which Wine cannot
// give.
#include "installer-app/drive_kind.hpp"

#include <gtest/gtest.h>

namespace velmor::app {
namespace {

using renderer::DriveKind;

constexpr int kNvme = 17;
constexpr int kSata = 11;
constexpr int kUsb = 7;

TEST(DriveKind, FromTheStorageQueries) {
  struct Row {
    std::optional<int> bus_type;
    std::optional<bool> seek_penalty;
    DriveKind kind;
  };
  const Row rows[] = {
      // NVMe decides, whatever the seek penalty said.
      {kNvme, false, DriveKind::Nvme},
      {kNvme, true, DriveKind::Nvme},
      {kNvme, std::nullopt, DriveKind::Nvme},
      // Another bus, or a failed bus query: the seek penalty decides.
      {kSata, true, DriveKind::Hdd},
      {kSata, false, DriveKind::Ssd},
      {kUsb, true, DriveKind::Hdd},
      {std::nullopt, true, DriveKind::Hdd},
      {std::nullopt, false, DriveKind::Ssd},
      // No seek penalty answer and no NVMe bus: unknown.
      {kSata, std::nullopt, DriveKind::Unknown},
      {std::nullopt, std::nullopt, DriveKind::Unknown},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(drive_kind_from_queries(row.bus_type, row.seek_penalty), row.kind)
        << "bus " << (row.bus_type ? std::to_string(*row.bus_type) : "none") << ", seek penalty "
        << (row.seek_penalty ? (*row.seek_penalty ? "true" : "false") : "none");
  }
}

}  // namespace
}  // namespace velmor::app
