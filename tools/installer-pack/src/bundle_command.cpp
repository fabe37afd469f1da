#include <iostream>
#include <optional>
#include <set>

#include "commands.hpp"
#include "installer-pack/bundle_signing.hpp"
#include "installer-pack/payload_writers.hpp"
#include "installer-pack/text_files.hpp"
#include "packing_options.hpp"
#include "progress_bar.hpp"
#include "release_environment.hpp"

namespace velmor::pack {

namespace {

namespace fs = std::filesystem;

struct BundleRequest {
  fs::path stub;
  fs::path payload;
  bool print_statement = false;
  fs::path out;  // empty: the statement goes to standard output
  ManifestFields fields;
  CompressionOptions compression;
  BundleSigningRequest signing;
  std::optional<std::set<std::string>> only;  // a version 2 archive of just these
};

CommandResult<BundleSigningRequest> read_signing(const Arguments& a, const ManifestFields& fields,
                                                 const ReleaseEnvironment& environment) {
  BundleSigningRequest request;
  request.product_id = fields.product_id;
  request.environment = environment.name;
  request.version = fields.version;
  request.publisher_keys = a.path("--publisher-keys");
  request.signing_keys = a.paths("--signing-key");
  auto signatures = a.texts("--signature");
  if (!signatures) return std::unexpected(signatures.error());
  request.signatures = std::move(*signatures);
  return request;
}

CommandResult<BundleRequest> read_request(const Arguments& a) {
  BundleRequest r;
  for (auto [option, path] : {std::pair{"--stub", &r.stub}, std::pair{"--payload", &r.payload}}) {
    auto given = a.required_path(option);
    if (!given) return std::unexpected(given.error());
    *path = std::move(*given);
  }
  r.print_statement = a.has("--print-statement");
  if (!r.print_statement || a.has("-o")) {
    auto out = a.required_path("-o");
    if (!out) return std::unexpected(out.error());
    r.out = std::move(*out);
  }
  auto environment = read_release_environment(a);
  if (!environment) return std::unexpected(environment.error());
  auto fields = read_manifest_fields(a, std::span(&*environment, 1));
  if (!fields) return std::unexpected(fields.error());
  r.fields = std::move(*fields);
  auto compression = read_compression_options(a);
  if (!compression) return std::unexpected(compression.error());
  r.compression = *compression;
  auto signing = read_signing(a, r.fields, *environment);
  if (!signing) return std::unexpected(signing.error());
  r.signing = std::move(*signing);
  if (r.print_statement && (!r.signing.signing_keys.empty() || !r.signing.signatures.empty())) {
    return usage_error("--print-statement writes the statement to sign, not a signed full installer");
  }
  auto only = a.texts("--only");
  if (!only) return std::unexpected(only.error());
  if (!only->empty()) r.only.emplace(only->begin(), only->end());
  return r;
}

void report_bundle(const fs::path& out, bool partial, const BundleSigner& signer) {
  std::cout << base::shown_path(out) << ": full installer, " << (partial ? "version 2 archive" : "version 1 archive");
  const auto ids = signer.key_ids();
  if (ids.empty()) {
    std::cout << ", unsigned: installers refuse it until it is signed\n";
    return;
  }
  std::cout << ", signed by key";
  for (const auto& id : ids) std::cout << " " << id;
  std::cout << "\n";
}

// A payload that leaves files out is for patching an installation that has
// them; installed fresh it ends without them, which is told here, once the
// packing has succeeded.
void warn_left_out(const BundleRequest& r, const ScannedPayload& packed) {
  if (!r.only) return;
  const auto left_out = packed.manifest.manifest.files.size() - r.only->size();
  if (left_out == 0) return;
  std::cerr << "installer-pack: warning: a fresh install from this bundle leaves the other " << left_out << " file"
            << (left_out == 1 ? "" : "s")
            << " of the manifest uninstalled; --only is for patching an installation that has them\n";
}

}  // namespace

CommandStatus run_bundle_command(const Arguments& a) {
  auto r = read_request(a);
  if (!r) return std::unexpected(std::move(r.error()));
  if (auto s = check_stub(r->stub); !s) return work_failed(s.error());
  auto signer = BundleSigner::prepare(std::move(r->signing));
  if (!signer) return work_failed(signer.error());
  auto packed = scan_and_hash(r->payload, r->fields, r->stub);
  if (!packed) return work_failed(packed.error());
  ProgressBar bar("compressing");
  const auto write_payload = [&](ZstdWriter& z) {
    return write_payload_archive(packed->files, packed->manifest, r->only, z,
                                 [&](auto d, auto t) { bar.update(d, t); });
  };
  if (r->print_statement) {
    auto location = bundle_payload_location(r->stub, r->compression, write_payload);
    if (!location) return work_failed(location.error());
    const auto statement = signer->statement(*location);
    if (r->out.empty()) {
      std::cout << statement;
    } else if (auto written = write_text(r->out, statement); !written) {
      return work_failed(written.error());
    }
    warn_left_out(*r, *packed);
    return {};
  }
  auto status = write_bundle(r->stub, r->out, r->compression, write_payload,
                             [&](const bundle::BundleLocation& l) { return signer->block(l); });
  if (!status) return work_failed(status.error());
  report_bundle(r->out, r->only.has_value(), *signer);
  warn_left_out(*r, *packed);
  return {};
}

}  // namespace velmor::pack
