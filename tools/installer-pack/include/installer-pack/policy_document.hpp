#pragma once
// The update policy document for a published artifact, as the installer's
// policy client reads it: size and SHA-256 computed from the file, the
// address checked by the download address rule, and the artifact checked to
// be one of the two layouts the installer stores.

#include <filesystem>
#include <span>
#include <string>

#include "installer-base/result.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::pack {

struct PolicyFields {
  std::string version;      // the release version (the version number rule)
  std::string url;          // where the artifact is published
  std::string environment;  // "prod" for production installers, "test" for development builds
};

// What a policy for the artifact publishes, and its signatures cover: the
// fields checked, the artifact's size and SHA-256 read through one open file.
base::Result<download::SignedRelease> published_release(const std::filesystem::path& artifact,
                                                        const PolicyFields& fields);

// The document (two-space JSON), read back by the installer's own reader
// before it is returned; "signatures" only when there are some.
base::Result<std::string> policy_document(const download::SignedRelease& release, const std::string& url,
                                          std::span<const download::PolicySignature> signatures);

}  // namespace velmor::pack
