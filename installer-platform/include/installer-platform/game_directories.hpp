#pragma once
// Which game directories an uninstall may delete. The list of them is
// written by the client, that is by unelevated code: whoever runs as the
// user can name any directory there, a drive root, a profile or the Windows
// directory included. A directory goes only when it is none of those and
// carries this installation's storage marker; everything else is left alone
// with a log line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::platform {

// The uninstall data list as the client writes it:
//   {"directories": ["D:\\Games\\KelanoDownload", ...]}
// Unknown keys are skipped; a duplicate key, a value of another type or
// trailing text is an error with its line and column.
base::Result<std::vector<std::string>> parse_uninstall_data_list(std::string_view bytes);

// The storage marker a game directory holds:
//   {"productId": "velmor", "installLocation": "D:\\velmor"}
struct StorageMarker {
  std::string product_id;
  std::string install_location;
};
base::Result<StorageMarker> parse_storage_marker(std::string_view bytes);

// Whether the marker names this product and this installation directory
// (compared as Windows compares paths).
bool marks_installation(const StorageMarker& marker, std::string_view product_id, std::string_view install_directory);

// Places no game directory may be, or hold: the Windows directory, the
// program folders, the program data folder, the profiles folder and each
// profile; and the installation directory, which it may not hold.
struct ProtectedPlaces {
  std::vector<std::string> system_and_profiles;
  std::string install_directory;
};

// Why `directory` must be left alone whatever it holds, or nothing:
//   "it is not an unambiguous absolute path"
//   "it is a drive root"
//   "it lies in or holds <place>"
//   "it holds the installation directory"
std::optional<std::string> game_directory_refusal(std::string_view directory, const ProtectedPlaces& places);

// The list's directories and the registration's game download directory,
// each once (compared as Windows compares paths), in that order.
std::vector<std::string> game_directory_candidates(const std::vector<std::string>& listed, std::string_view registered);

}  // namespace velmor::platform
