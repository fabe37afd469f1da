#pragma once
// The update policy request and its answer: which installer is published,
// where it lies, its size and its SHA-256.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-download/address.hpp"
#include "installer-download/policy_deltas.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/version_floor.hpp"

namespace velmor::download {

// Built by the controller; the download only reads it.
struct PolicyRequestContext {
  std::string version;  // "0.0.0" to install; the installed client's to update
  bool update_mode = false;
  std::string user_agent;
  // The floor in both modes, whatever `version` announces.
  RegisteredVersion registered_version = std::optional<std::string>();
};

struct ResolvedRelease {
  std::string version;
  Address url;
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  // The deltas whose signatures verified, one per base version.
  std::vector<DeltaOffer> deltas;

  bool operator==(const ResolvedRelease&) const = default;
};

// "VelmorInstaller/<installer> (Windows NT <os>; Win64; x64; env=<env>;
// mode=install|update)", in update mode followed by " Velmor/<client>" (a
// client version that fails the version number rule is sent as 0.0.0).
std::string user_agent(std::string_view installer_version, std::string_view os_version, std::string_view environment,
                       bool update_mode, std::string_view client_version);

// "test" for dev, "prod" for pro, the name itself otherwise.
std::string expected_policy_environment(std::string_view environment);

// The API base address of `environment` from the JSON table of bases.
base::Result<std::string> api_base(std::string_view table, std::string_view environment);

// The policy address for the base, the mode and the context's version, with
// the time of the request in milliseconds since 1970 as `_t`.
base::Result<Address> policy_address(std::string_view api_base, const PolicyRequestContext& context,
                                     std::chrono::milliseconds since_epoch);

// A validated policy: the release, the fields its signatures cover, and the
// signatures as published (an empty list when the policy has none).
struct PolicyDocument {
  ResolvedRelease release;
  SignedRelease signed_release;
  std::vector<PolicySignature> signatures;
  // Read, not verified; none for a policy in the array form.
  PolicyDeltas deltas;
};

// Reads and validates the policy document of a response body; the
// signatures are read, not verified.
base::Result<PolicyDocument> read_policy(std::string_view body, std::string_view expected_environment);

}  // namespace velmor::download
