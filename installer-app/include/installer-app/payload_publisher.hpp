#pragma once
// Whether a full installer's payload comes from the publisher: a signature
// by one of the built-in publisher keys over the statement of the payload
// the footer bounds, for this build's product and environment. Decided
// before anything of the payload is read; the install transaction then
// verifies that the bytes it installs have the signed digest.

#include <span>
#include <string>
#include <string_view>

#include "installer-app/run_outcome.hpp"
#include "installer-base/result.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::app {

// The id of the key whose signature verifies over the statement of
// `configuration`'s product, `environment` (as policies name it: "prod")
// and the footer's payload; otherwise the verifier's error ("installer
// payload signature is missing", ...).
base::Result<std::string> verify_payload_publisher(const bundle::FoundBundle& bundle,
                                                   const presentation::ApplicationConfiguration& configuration,
                                                   std::string_view environment,
                                                   std::span<const download::PublisherKey> keys);

// The manifest found in the payload must carry the version that was signed.
base::Status check_signed_version(const bundle::PayloadSignatures& signatures, const bundle::PayloadManifest& manifest);

// A payload refused for its publisher: in the step that checks the package,
// so that its report names that step.
std::unexpected<platform::InstallError> payload_refused(std::string text);

#ifdef _WIN32
// verify_payload_publisher with the built-in keys and environment of the
// executable's deployment. Defined in each Setup.exe.
base::Result<std::string> verify_deployment_publisher(const bundle::FoundBundle& bundle,
                                                      const presentation::ApplicationConfiguration& configuration);
#endif

}  // namespace velmor::app
