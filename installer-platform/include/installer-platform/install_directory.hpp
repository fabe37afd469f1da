#pragma once
// Rules about the installation directory that the transaction and the
// controller share: which directories are acceptable, where game downloads
// go, and the canonical form used to keep environments apart.

#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::platform {

// Absolute, with a final name: the only directories an installation accepts.
bool is_acceptable_install_directory(std::string_view path);

// "安装目录必须是带有目录名的绝对路径：" + path
std::string unacceptable_install_directory_text(std::string_view path);

// "<root>\<installDirectoryName>\<selectedDownloadDirectoryName>", or
// "<root>\<selectedDownloadDirectoryName>" when the first would lie inside
// the installation directory.
base::Result<std::string> game_download_directory(std::string_view install_directory,
                                                  const presentation::ApplicationConfiguration& configuration);

// Absolute, without "." or ".." and without components that end in a space
// or full stop or hold a colon: paths whose meaning the file system cannot
// bend.
bool is_unambiguous_absolute_path(std::string_view path);

#ifdef _WIN32
// The directory with its existing part resolved through the file system and
// the missing components appended again.
base::Result<std::string> canonical_install_directory(std::string_view path);
#endif

}  // namespace velmor::platform
