#pragma once
// Every installation gets an uninstaller: a payload without a file at the
// configuration's uninstaller path gets the payload-less Setup.exe there, a
// payload file like any other (in the manifest, verified when installed,
// covered by the payload's signature). A payload that brings its own keeps
// it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-pack/payload_directory.hpp"

namespace velmor::pack {

// The configuration's uninstaller path ("Uninstall.exe").
base::Result<std::string> uninstaller_path();

// Adds `stub` at `uninstaller` to `files` (kept in path order) unless a file
// of that path (compared as installers compare paths) is there already.
// True when it was added. Errors: the system's text for a stub that cannot
// be read.
base::Result<bool> add_uninstaller(std::vector<SourceFile>& files, const std::filesystem::path& stub,
                                   const std::string& uninstaller);

// Whether `files` hold one at `uninstaller`.
bool has_uninstaller(const std::vector<SourceFile>& files, const std::string& uninstaller);

}  // namespace velmor::pack
