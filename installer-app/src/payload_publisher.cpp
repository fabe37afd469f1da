#include "installer-app/payload_publisher.hpp"

#include "installer-download/payload_signature.hpp"

namespace velmor::app {

base::Result<std::string> verify_payload_publisher(const bundle::FoundBundle& bundle,
                                                   const presentation::ApplicationConfiguration& configuration,
                                                   std::string_view environment,
                                                   std::span<const download::PublisherKey> keys) {
  const auto payload = download::payload_release(configuration.installer.product_id, environment,
                                                 bundle.signatures.version, bundle.location);
  return download::verify_payload(payload, bundle.signatures.signatures, keys);
}

base::Status check_signed_version(const bundle::PayloadSignatures& signatures,
                                  const bundle::PayloadManifest& manifest) {
  if (manifest.version != signatures.version) {
    return base::fail("installer payload signature is for version " + signatures.version + ", its manifest says " +
                      manifest.version);
  }
  return {};
}

std::unexpected<platform::InstallError> payload_refused(std::string text) {
  return std::unexpected(
      platform::InstallError{platform::InstallPhase::Preparing, platform::InstallErrorKind::Other, std::move(text)});
}

}  // namespace velmor::app
