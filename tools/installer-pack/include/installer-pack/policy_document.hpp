#pragma once
// The update policy document for a published artifact, as the installer's
// policy client reads it: size and SHA-256 computed from the file, the
// address checked by the download address rule, and the artifact checked to
// be one of the two layouts the installer stores.

#include <filesystem>
#include <string>

#include "installer-base/result.hpp"

namespace velmor::pack {

struct PolicyFields {
  std::string version;      // the release version (the version number rule)
  std::string url;          // where the artifact is published
  std::string environment;  // "prod" for production installers, "test" for development builds
};

// The document (two-space JSON), read back by the installer's own reader
// before it is returned.
base::Result<std::string> policy_document(const std::filesystem::path& artifact, const PolicyFields& fields);

}  // namespace velmor::pack
