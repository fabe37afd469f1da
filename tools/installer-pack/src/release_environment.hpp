#pragma once
// The environments a release is published for, as the compiled-in
// configuration defines them: each one's name in policies and payload
// signatures, and the identity its installers require of a manifest.

#include <span>
#include <string>
#include <vector>

#include "command_arguments.hpp"
#include "installer-bundle/manifest.hpp"

namespace velmor::pack {

struct ReleaseEnvironment {
  std::string name;  // "prod", "pre", "test"
  bundle::ManifestIdentity identity;
};

// In the build's order; the first is the default.
base::Result<std::vector<ReleaseEnvironment>> release_environments();

// --environment, or the default; only a name the deployment has.
CommandResult<ReleaseEnvironment> read_release_environment(const Arguments& a);

// "velmor, velmor.exe, .velmor-install-receipt.json"
std::string shown_identity(const bundle::ManifestIdentity& identity);

}  // namespace velmor::pack
