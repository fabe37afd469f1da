#pragma once
// Where the product goes when neither the command line nor an earlier
// installation says: the pure rules, over drives the caller has probed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

struct DriveCandidate {
  std::string root;  // "D:\"
  std::string label;
  std::uint64_t free_bytes = 0;
  int seek_penalty_class = 1;  // 0 none, 1 unknown, 2 seek penalty
};

// The index of the best drive: not the system drive, then the lower
// seek-penalty class, then a label holding "game" or "游戏", then more free
// space, then the smaller root. Nothing for an empty list.
std::optional<std::size_t> best_drive(const std::vector<DriveCandidate>& drives, std::string_view windows_folder);

// Program Files joined with the install directory name, moved to the best
// drive when that is not Program Files' own drive.
base::Result<std::string> default_install_location(const std::vector<DriveCandidate>& drives,
                                                   std::string_view program_files, std::string_view windows_folder,
                                                   std::string_view install_directory_name);

// "<root>\<installDirectoryName>\<selectedDownloadDirectoryName>", or
// "<root>\<selectedDownloadDirectoryName>" when the first would lie inside
// the installation directory.
base::Result<std::string> game_download_directory(std::string_view install_directory,
                                                  const presentation::ApplicationConfiguration& configuration);

// Absolute, with a final name: the only directories an installation accepts.
bool is_acceptable_install_directory(std::string_view path);

}  // namespace velmor::app
