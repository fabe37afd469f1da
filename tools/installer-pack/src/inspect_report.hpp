#pragma once
// What installer-pack inspect prints of a file, a line for each fact.

#include <ostream>

#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"

namespace velmor::pack {

// "kind: full installer" and the footer's offset, length and digest.
void print_bundle_footer(std::ostream& out, const bundle::BundleLocation& location);
// The keys that signed the payload, or that none did.
void print_payload_signatures(std::ostream& out, const bundle::PayloadSignatures& signatures);
// The container and its manifest's fields and totals.
void print_payload(std::ostream& out, const bundle::PayloadDescriptor& payload);

}  // namespace velmor::pack
