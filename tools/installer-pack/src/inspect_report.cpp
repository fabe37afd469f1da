/*
 * Formats the facts that the inspect command has gathered as plain lines on a given stream; it
 * reads no file and checks nothing itself.
 */
#include "inspect_report.hpp"

#include "installer-base/sha256.hpp"

namespace velmor::pack {

void print_bundle_footer(std::ostream& out, const bundle::BundleLocation& l) {
  out << "kind: full installer\n"
      << "footer: payload offset " << l.payload_offset << ", length " << l.payload_length << ", sha256 "
      << base::to_hex(l.digest) << "\n";
}

void print_payload_signatures(std::ostream& out, const bundle::PayloadSignatures& signed_by) {
  // The early return leaves out the version, which is shown only with keys. Version 1 with key ids
  // a1 and b2 would give "signatures: version 1, key a1 b2".
  if (signed_by.signatures.empty()) {
    out << "signatures: none: installers refuse the payload\n";
    return;
  }
  out << "signatures: version " << signed_by.version << ", key";
  for (const auto& s : signed_by.signatures) out << " " << s.key_id;
  out << "\n";
}

void print_payload(std::ostream& out, const bundle::PayloadDescriptor& payload) {
  // The outer manifest is the validated wrapper, which carries the total size; the inner one holds
  // the fields.
  const auto& m = payload.manifest.manifest;
  out << "container: "
      << (payload.kind == bundle::ContainerKind::InstallerArchive ? "installer payload archive" : "tar")
      << "\nmanifest: product " << m.product_id << ", version " << m.version << ", entry " << m.entry_executable
      << ", receipt " << m.receipt_file_name << "\nfiles: " << m.files.size() << ", " << payload.manifest.total_size
      << " bytes\n";
}

}  // namespace velmor::pack
