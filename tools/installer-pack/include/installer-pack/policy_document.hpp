#pragma once
// The update policy document for a published artifact, as the installer's
// policy client reads it: size and SHA-256 computed from the file, the
// address checked by the download address rule, and the artifact checked to
// be one of the two layouts the installer stores, with a manifest that the
// installers of the environment accept for the release.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "installer-base/result.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::pack {

struct PolicyFields {
  std::optional<std::string> version;  // the release version; nothing: the artifact's
  std::string url;                     // where the artifact is published
  std::string environment;             // "prod", "pre" or "test"
  bundle::ManifestIdentity identity;   // what that environment's installers require
};

struct PublishedArtifact {
  download::SignedRelease release;  // what the policy publishes and its signatures cover
  bundle::PayloadManifest manifest;
};

// The artifact read through one open file: its size, SHA-256 and manifest,
// which must be of the release's version and the environment's identity.
base::Result<PublishedArtifact> published_artifact(const std::filesystem::path& artifact, const PolicyFields& fields);

// The document (two-space JSON), accepted as an installer of the environment
// would before it is returned: read back by the installer's reader, the
// release read back the one meant, every signature verifying under `keys`
// at `now`, and the manifest checked against the release read back.
// "signatures" only when there are some.
base::Result<std::string> policy_document(const PublishedArtifact& artifact, const PolicyFields& fields,
                                          std::span<const download::PolicySignature> signatures,
                                          std::span<const download::PublisherKey> keys,
                                          std::chrono::system_clock::time_point now);

}  // namespace velmor::pack
