#pragma once
// The publisher's signature over a full installer's payload: the release
// statement's fields for the payload bytes the footer bounds (their length
// and SHA-256), under a format tag of its own so that a payload's signature
// is never taken for a policy's, nor the other way round. It has no expiry:
// a full installer is kept and run later.

#include <span>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-download/release_signature.hpp"

namespace velmor::download {

inline constexpr std::string_view kPayloadStatementTag = "velmor-payload-statement-v1";

// The statement's fields: `product_id` is the configuration's (and the
// manifest's), `environment` as policies name it ("prod"), the signed
// version, and the payload's length and digest as the footer gives them.
SignedRelease payload_release(std::string_view product_id, std::string_view environment, std::string_view version,
                              const bundle::BundleLocation& location);

// The release statement's lines under kPayloadStatementTag.
std::string payload_statement(const SignedRelease& payload);

// Accepts when one signature by one of `keys` verifies over the statement,
// and gives that key's id; otherwise "installer payload signature is
// missing" (no signature at all), "installer payload is not signed by a
// publisher key of this installer" (none by a built-in key) or "installer
// payload signature is invalid".
base::Result<std::string> verify_payload(const SignedRelease& payload,
                                         std::span<const bundle::PayloadSignature> signatures,
                                         std::span<const PublisherKey> keys);

}  // namespace velmor::download
