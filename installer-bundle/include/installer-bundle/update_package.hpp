#pragma once
// The update package: a tar archive in a zstd stream, its first entry the
// payload manifest, then every file named with this prefix before its
// manifest path (a name without the prefix is read as the path itself).

#include <string_view>

namespace velmor::bundle {

inline constexpr std::string_view kUpdatePackageFilesPrefix = "__installer/files/";

}  // namespace velmor::bundle
