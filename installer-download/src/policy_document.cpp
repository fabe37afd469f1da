/*
 * Decodes an update policy and checks that it is meant for this installer. read_policy makes one
 * pass for the policy's fields and, if the body is a JSON object, further passes for the
 * signatures and the deltas. It then checks identity, version, address and integrity fields, and
 * returns the release to use beside the record its signatures must cover. No signature is verified
 * here; the caller has to do that before relying on the result.
 */
#include <optional>
#include <string>
#include <vector>

#include "installer-base/json_reader.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::download {

namespace {

// The document as published; each object may also come as an array of its
// values in this order.
struct Artifact {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Release {
  std::string version;
  Artifact artifact;
};

struct Policy {
  std::uint32_t schema_version = 0;
  std::string product_id;
  std::string environment;
  std::string platform;
  std::string arch;
  // Left empty when nothing is published for the environment, which read_policy reports with its
  // own error.
  std::optional<Release> release;
};

// Read in a second pass, so that the array form keeps its six values: a
// policy written as an array carries no signatures.
struct SignatureList {
  std::vector<PolicySignature> signatures;
};

namespace json = base::json;

const json::Schema& json_schema(const Artifact*) {
  // The order of these fields is also the order of values in the array form, so moving one changes
  // which arrays are understood.
  static constexpr json::Field fields[] = {
      json::required<&Artifact::url>("url"),
      json::required<&Artifact::size>("size"),
      json::required<&Artifact::sha256>("sha256"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip, json::ArrayForm::Accept};
  return schema;
}

const json::Schema& json_schema(const Release*) {
  static constexpr json::Field fields[] = {
      json::required<&Release::version>("version"),
      json::required<&Release::artifact>("artifact"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip, json::ArrayForm::Accept};
  return schema;
}

}  // namespace

// In the type's own namespace, where the reader's lookup finds it.
const base::json::Schema& json_schema(const PolicySignature*) {
  static constexpr json::Field fields[] = {
      json::required<&PolicySignature::key_id>("keyId"),
      json::required<&PolicySignature::signature>("signature"),
      json::optional<&PolicySignature::expires>("expires"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip, json::ArrayForm::Accept};
  return schema;
}

namespace {

const json::Schema& json_schema(const Policy*) {
  // Six fields for the six values of the array form; adding signatures here would change what such
  // an array has to hold.
  static constexpr json::Field fields[] = {
      json::required<&Policy::schema_version>("schemaVersion"),
      json::required<&Policy::product_id>("productId"),
      json::required<&Policy::environment>("environment"),
      json::required<&Policy::platform>("platform"),
      json::required<&Policy::arch>("arch"),
      json::optional<&Policy::release>("release"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip, json::ArrayForm::Accept};
  return schema;
}

// This schema does not accept the array form, so read_policy uses it only on object bodies. An
// empty list passes here and is refused later by verify_statement.
const json::Schema& json_schema(const SignatureList*) {
  static constexpr json::Field fields[] = {json::defaulted<&SignatureList::signatures>("signatures")};
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// Looks only at the first character after JSON whitespace: " {" is an object, "[1" is not, and a
// blank body gives false.
bool is_object_document(std::string_view body) {
  const auto first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '{';
}

bool is_lower_hex_digest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

base::Result<PolicyDocument> read_policy(std::string_view body, std::string_view expected_environment) {
  Policy policy;
  if (auto read = json::decode_document(body, policy); !read)
    return base::fail("invalid update policy: " + read.error());
  SignatureList list;
  if (is_object_document(body)) {
    if (auto read = json::decode_document(body, list); !read)
      return base::fail("invalid update policy: " + read.error());
  }
  // Identity is tested before the release, so a policy for another product or environment is
  // reported as a mismatch even when it holds no release.
  if (policy.schema_version != 1 || policy.product_id != "velmor-client" ||
      policy.environment != expected_environment || policy.platform != "win32" || policy.arch != "x64") {
    return base::fail("update policy does not match this installer");
  }
  if (!policy.release) return base::fail("no client release is published for this environment");
  auto& release = *policy.release;
  if (!is_version_number(release.version)) return base::fail("update policy release version is invalid");
  auto url = download_address(release.artifact.url);
  if (!url) return base::fail(url.error());
  if (release.artifact.size == 0 || !is_lower_hex_digest(release.artifact.sha256)) {
    return base::fail("update policy artifact integrity fields are invalid");
  }
  // Filled by copying, because the return below moves the same version and digest strings into
  // ResolvedRelease. Building it after those moves would leave the signed record without them.
  SignedRelease signed_release{policy.product_id, policy.environment,    policy.platform,        policy.arch,
                               release.version,   release.artifact.size, release.artifact.sha256};
  // Delta problems come back as ignored lines, not as an error, so the full release stays usable.
  auto deltas = is_object_document(body) ? read_policy_deltas(body, signed_release) : PolicyDeltas{};
  return PolicyDocument{
      ResolvedRelease{
          std::move(release.version), std::move(*url), release.artifact.size, std::move(release.artifact.sha256), {}},
      std::move(signed_release), std::move(list.signatures), std::move(deltas)};
}

}  // namespace velmor::download
